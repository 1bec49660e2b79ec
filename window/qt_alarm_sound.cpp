#include "window/qt_alarm_sound.h"

#include <QUrl>

namespace fluvert::window {

QtAlarmSound::QtAlarmSound() {
  alarm_.setSource(QUrl(QStringLiteral("qrc:/sounds/alarm.wav")));
  alarm_.setLoopCount(QSoundEffect::Infinite);
  tone_.setSource(QUrl(QStringLiteral("qrc:/sounds/tone.wav")));
}

void QtAlarmSound::start_alarm() {
  tone_.stop();
  alarm_.play();
}

void QtAlarmSound::stop_alarm() { alarm_.stop(); }

void QtAlarmSound::tone() {
  // The alarm says more than the tone; it is not talked over.
  if (!alarm_.isPlaying()) tone_.play();
}

}  // namespace fluvert::window
