// The alarm and the tone on Windows, through the Win32 PlaySound call with
// the program's own tones (:/sounds/alarm.wav, :/sounds/tone.wav) played
// from memory, asynchronously; the alarm loops until stopped. PlaySound
// plays one sound at a time: the alarm replaces a tone, and a tone is not
// started over the alarm, which says more. The call itself is a seam, so
// that the tests see what is played without sound hardware.
#pragma once

#include <QByteArray>
#include <functional>

#include "window/alarm_sound.h"

namespace fluvert::window {

class PlaySoundAlarm : public AlarmSound {
 public:
  // PlaySound(sound, nullptr, flags); sound is null to stop what plays.
  using Play = std::function<void(const void* sound, unsigned long flags)>;

  // Plays through the system's PlaySound.
  PlaySoundAlarm();
  explicit PlaySoundAlarm(Play play);
  // Stops whatever may still play: PlaySound reads the tones from this object.
  ~PlaySoundAlarm() override;
  PlaySoundAlarm(const PlaySoundAlarm&) = delete;
  PlaySoundAlarm& operator=(const PlaySoundAlarm&) = delete;

  void start_alarm() override;
  void stop_alarm() override;
  void tone() override;

  // The wave files as played.
  const QByteArray& alarm_wave() const { return alarm_; }
  const QByteArray& tone_wave() const { return tone_; }

 private:
  Play play_;
  QByteArray alarm_;
  QByteArray tone_;
  bool alarm_on_ = false;
  bool may_play_ = false;  // something was played and not stopped since
};

}  // namespace fluvert::window
