// The alarm and the tone through PlaySound: what each sequence of the
// window's calls hands to PlaySound, and the real call under the system.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <memory>
#include <string>
#include <vector>

#include "window/play_sound.h"

namespace fluvert::window {
namespace {

// One PlaySound call as the test names it: "alarm", "tone" or "stop", with
// its flags.
struct Call {
  std::string sound;
  unsigned long flags;
  bool operator==(const Call&) const = default;
};

void PrintTo(const Call& c, std::ostream* os) { *os << c.sound << "/" << std::hex << c.flags; }

constexpr unsigned long kAlarm = SND_MEMORY | SND_ASYNC | SND_LOOP;
constexpr unsigned long kTone = SND_MEMORY | SND_ASYNC | SND_NODEFAULT;

struct Case {
  const char* name;
  std::string steps;  // a: start_alarm, s: stop_alarm, t: tone; then destroyed
  std::vector<Call> calls;
};

class PlaySoundSequence : public ::testing::TestWithParam<Case> {};

TEST_P(PlaySoundSequence, HandsPlaySoundWhatTheWindowAsks) {
  std::vector<Call> calls;
  std::unique_ptr<PlaySoundAlarm> s;
  s = std::make_unique<PlaySoundAlarm>([&calls, &s](const void* p, unsigned long flags) {
    const char* name = !p                                 ? "stop"
                       : p == s->alarm_wave().constData() ? "alarm"
                       : p == s->tone_wave().constData()  ? "tone"
                                                          : "?";
    calls.push_back({name, flags});
  });
  for (char step : GetParam().steps) {
    switch (step) {
      case 'a':
        s->start_alarm();
        break;
      case 's':
        s->stop_alarm();
        break;
      case 't':
        s->tone();
        break;
    }
  }
  s.reset();
  EXPECT_EQ(calls, GetParam().calls);
}

const Call alarm{"alarm", kAlarm}, tone{"tone", kTone}, stop{"stop", 0};
INSTANTIATE_TEST_SUITE_P(
    Calls, PlaySoundSequence,
    ::testing::Values(Case{"AlarmLoopsUntilStopped", "as", {alarm, stop}},
                      Case{"ToneStoppedAtTheEnd", "t", {tone, stop}},
                      Case{"NoToneOverTheAlarm", "atsa", {alarm, stop, alarm, stop}},
                      Case{"ToneAfterTheAlarmEnds", "ast", {alarm, stop, tone, stop}},
                      Case{"AlarmReplacesATone", "ta", {tone, alarm, stop}},
                      Case{"SecondStartKeepsTheLoop", "aas", {alarm, stop}},
                      Case{"StopWithoutAlarmLeavesATone", "ts", {tone, stop}},
                      Case{"AlarmStoppedAtTheEnd", "a", {alarm, stop}},
                      Case{"NothingPlayedNothingStopped", "s", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlaySoundAlarm, PlaysTheProgramsOwnWaveFiles) {
  PlaySoundAlarm s([](const void*, unsigned long) {});
  for (const QByteArray* w : {&s.alarm_wave(), &s.tone_wave()}) {
    ASSERT_GT(w->size(), 44);
    EXPECT_TRUE(w->startsWith("RIFF"));
    EXPECT_EQ(w->mid(8, 4), "WAVE");
  }
}

// The real PlaySound, with or without a sound device: it returns at once
// (asynchronous), and the end stops it before the tones go away.
TEST(PlaySoundAlarm, SystemCallReturnsAndStops) {
  PlaySoundAlarm s;
  s.tone();
  s.start_alarm();
  s.stop_alarm();
  s.start_alarm();
}

}  // namespace
}  // namespace fluvert::window
