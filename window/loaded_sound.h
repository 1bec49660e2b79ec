// The alarm and the tones from a module of their own (fluvert-sound.so, Qt
// Multimedia and the sound server's libraries behind it), loaded when the
// first sound is asked for: a column that never stops and never counts down
// loads none of it. A module that cannot be loaded is reported once, with
// why; the window still shows every stop and countdown, silently.
#pragma once

#include <QLibrary>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "window/alarm_sound.h"

namespace fluvert::window {

class LoadedSound : public AlarmSound {
 public:
  using Report = std::function<void(const std::string&)>;

  // The module's places, tried in order.
  LoadedSound(QStringList candidates, Report report);
  // Where the program finds its module: installed, or beside the program
  // in a build.
  static QStringList installed_candidates();
  ~LoadedSound() override;

  void start_alarm() override;
  // An alarm that never started needs no module to stop it.
  void stop_alarm() override;
  void tone() override;
  void chime() override;

  // Whether the module has been loaded (it is tried at the first sound).
  bool loaded() const { return sound_ != nullptr; }

 private:
  AlarmSound* sound();

  QStringList candidates_;
  Report report_;
  bool tried_ = false;
  QLibrary library_;
  std::unique_ptr<AlarmSound> sound_;
};

}  // namespace fluvert::window
