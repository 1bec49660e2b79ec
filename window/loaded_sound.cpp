#include "window/loaded_sound.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace fluvert::window {

namespace {

// What the module exports: a new sound of its own, owned by the caller.
using MakeSound = AlarmSound* (*)();
constexpr const char* kMakeSound = "fluvert_make_alarm_sound";

}  // namespace

LoadedSound::LoadedSound(QStringList candidates, Report report)
    : candidates_(std::move(candidates)), report_(std::move(report)) {}

LoadedSound::~LoadedSound() {
  // The sound's code is the module's: it goes first. The module itself
  // stays loaded to the end of the program (Qt's objects of it may still be
  // queued for deletion).
  sound_.reset();
}

QStringList LoadedSound::installed_candidates() {
  const QString bin = QCoreApplication::applicationDirPath();
  return {bin + QStringLiteral("/" FLUVERT_SOUND_MODULE_FROM_BIN),
          bin + QStringLiteral("/fluvert-sound.so")};
}

AlarmSound* LoadedSound::sound() {
  if (tried_) return sound_.get();
  tried_ = true;
  QString why;
  for (const QString& path : candidates_) {
    if (!QFileInfo::exists(path)) continue;
    library_.setFileName(path);
    if (!library_.load()) {
      why = library_.errorString();
      break;
    }
    const auto make = reinterpret_cast<MakeSound>(library_.resolve(kMakeSound));
    if (!make) {
      why = path + QStringLiteral(": no ") + QLatin1String(kMakeSound);
      break;
    }
    sound_.reset(make());
    return sound_.get();
  }
  if (why.isEmpty()) why = QStringLiteral("not found: ") + candidates_.join(QStringLiteral(", "));
  if (report_)
    report_("the alarm sound cannot be loaded, stops and countdowns stay silent (" +
            why.toStdString() + ")");
  return nullptr;
}

void LoadedSound::start_alarm() {
  if (AlarmSound* s = sound()) s->start_alarm();
}

void LoadedSound::stop_alarm() {
  if (sound_) sound_->stop_alarm();
}

void LoadedSound::tone() {
  if (AlarmSound* s = sound()) s->tone();
}

void LoadedSound::chime() {
  if (AlarmSound* s = sound()) s->chime();
}

}  // namespace fluvert::window
