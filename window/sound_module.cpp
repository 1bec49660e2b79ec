// The entry of the sound module (fluvert-sound.so): the program looks this
// function up by name when it first needs a sound.
#include "window/qt_alarm_sound.h"

extern "C" Q_DECL_EXPORT fluvert::window::AlarmSound* fluvert_make_alarm_sound() {
  return new fluvert::window::QtAlarmSound();
}
