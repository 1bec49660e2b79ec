// The alarm and the tone through Qt Multimedia, from the program's own
// resources (:/sounds/alarm.wav, :/sounds/tone.wav). Without an audio output
// (no sound server, no device) they stay silent; the window still shows the
// stop and the countdowns.
#pragma once

#include <QSoundEffect>

#include "window/alarm_sound.h"

namespace fluvert::window {

class QtAlarmSound : public AlarmSound {
 public:
  QtAlarmSound();
  void start_alarm() override;
  void stop_alarm() override;
  void tone() override;

 private:
  QSoundEffect alarm_;
  QSoundEffect tone_;
};

}  // namespace fluvert::window
