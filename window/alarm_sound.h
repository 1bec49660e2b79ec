// What the window plays: the alarm of a stop, repeated until the operator
// acknowledges it, and the single short tone of a countdown that starts.
// Behind a small interface so that the window's tests count the calls and
// need no sound hardware.
#pragma once

namespace fluvert::window {

class AlarmSound {
 public:
  virtual ~AlarmSound() = default;
  // Starts the alarm, which repeats until stop_alarm.
  virtual void start_alarm() = 0;
  virtual void stop_alarm() = 0;
  // One short tone.
  virtual void tone() = 0;
  // The chime of a run that ended well, once.
  virtual void chime() { tone(); }
};

// Plays nothing: for a window built without a sound of its own.
class SilentSound : public AlarmSound {
 public:
  void start_alarm() override {}
  void stop_alarm() override {}
  void tone() override {}
};

}  // namespace fluvert::window
