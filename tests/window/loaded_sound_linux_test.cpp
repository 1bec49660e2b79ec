// The sound module is loaded at the first sound, not at the start, and a
// module that cannot be had is said once and leaves the window silent.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include "window/loaded_sound.h"

namespace fluvert::window {
namespace {

bool mapped(const std::string& part) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// The path of a mapped library whose name holds part.
QString mapped_path(const std::string& part) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.find('/');
    if (slash != std::string::npos && line.find(part) != std::string::npos)
      return QString::fromStdString(line.substr(slash));
  }
  return {};
}

TEST(LoadedSound, TheModuleIsLoadedByTheFirstSoundAndNotBefore) {
  ASSERT_FALSE(mapped("libQt6Multimedia")) << "the window is linked to Qt Multimedia";
  std::vector<std::string> said;
  LoadedSound sound(
      {QStringLiteral("/nonexistent/fluvert-sound.so"), QStringLiteral(FLUVERT_SOUND_MODULE)},
      [&](const std::string& s) { said.push_back(s); });
  // An alarm that never sounded is stopped without loading anything.
  sound.stop_alarm();
  EXPECT_FALSE(sound.loaded());
  EXPECT_FALSE(mapped("libQt6Multimedia"));
  sound.tone();
  EXPECT_TRUE(sound.loaded());
  EXPECT_TRUE(mapped("fluvert-sound.so"));
  EXPECT_TRUE(mapped("libQt6Multimedia"));
  // The same sound plays on; nothing to say without an audio device.
  sound.start_alarm();
  sound.stop_alarm();
  sound.chime();
  EXPECT_EQ(said, std::vector<std::string>{});
}

TEST(LoadedSound, AModuleThatCannotBeLoadedIsSaidOnceAndStaysSilent) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString text = dir.filePath(QStringLiteral("fluvert-sound.so"));
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a library\n");
  }
  const QString core = mapped_path("libQt6Core");
  ASSERT_FALSE(core.isEmpty());
  struct Case {
    const char* name;
    QStringList candidates;
    std::string said;  // the start of what is said
  };
  const std::vector<Case> cases = {
      {"nowhere",
       {dir.filePath(QStringLiteral("a.so")), dir.filePath(QStringLiteral("b.so"))},
       "the alarm sound cannot be loaded, stops and countdowns stay silent (not found: " +
           dir.filePath(QStringLiteral("a.so")).toStdString() + ", "},
      {"not a library",
       {text},
       "the alarm sound cannot be loaded, stops and countdowns stay silent (Cannot load library " +
           text.toStdString()},
      {"another library",
       {core},
       "the alarm sound cannot be loaded, stops and countdowns stay silent (" + core.toStdString() +
           ": no fluvert_make_alarm_sound)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> said;
    LoadedSound sound(c.candidates, [&](const std::string& s) { said.push_back(s); });
    sound.start_alarm();
    sound.tone();
    sound.chime();
    sound.stop_alarm();
    EXPECT_FALSE(sound.loaded());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].substr(0, c.said.size()), c.said) << said[0];
  }
}

}  // namespace
}  // namespace fluvert::window
