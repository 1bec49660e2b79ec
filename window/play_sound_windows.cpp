#include "window/play_sound.h"

// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <QFile>

namespace fluvert::window {

namespace {

QByteArray wave(const char* resource) {
  QFile f(QString::fromLatin1(resource));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

PlaySoundAlarm::PlaySoundAlarm()
    : PlaySoundAlarm([](const void* sound, unsigned long flags) {
        PlaySoundW(static_cast<LPCWSTR>(sound), nullptr, flags);
      }) {}

PlaySoundAlarm::PlaySoundAlarm(Play play)
    : play_(std::move(play)),
      alarm_(wave(":/sounds/alarm.wav")),
      tone_(wave(":/sounds/tone.wav")) {}

PlaySoundAlarm::~PlaySoundAlarm() {
  if (may_play_) play_(nullptr, 0);
}

void PlaySoundAlarm::start_alarm() {
  // A second start keeps the loop going instead of starting it over.
  if (alarm_on_) return;
  alarm_on_ = true;
  may_play_ = true;
  // Without SND_NODEFAULT: an alarm that cannot be played still makes the
  // system's default sound.
  play_(alarm_.constData(), SND_MEMORY | SND_ASYNC | SND_LOOP);
}

void PlaySoundAlarm::stop_alarm() {
  // A tone that plays is not cut by the end of an alarm that did not sound.
  if (!alarm_on_) return;
  alarm_on_ = false;
  may_play_ = false;
  play_(nullptr, 0);
}

void PlaySoundAlarm::tone() {
  if (alarm_on_ || tone_.isEmpty()) return;
  may_play_ = true;
  play_(tone_.constData(), SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
}

}  // namespace fluvert::window
