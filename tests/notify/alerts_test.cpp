// What the phone is told, from snapshots and journal events as the program
// hands them over: each kind of message, its priority, the run's summary,
// the folding of floods and the kinds turned off.
#include "frontends/notify/alerts.h"

#include <gtest/gtest.h>

#include "frontends/notify/texts.h"

namespace fluvert::notify {
namespace {

// Feeds snapshots and journal events with hand-set times to a Watcher and checks the alerts each
// call gives back. Nothing here sleeps: time is whatever the ms arguments say, so hours of a run
// pass at once. snapshot() and countdown() build ordinary input, and a test then changes the
// fields it is about. The Watcher compares a snapshot with what it saw before, so calls must come
// in the order of the run, and the tests of stops and countdowns first give it a running column.
Status snapshot(long long ms, bool running) {
  Status st;
  st.now_ms = ms;
  st.running = running;
  st.run_elapsed_ms = ms;
  const char* names[4] = {"Дефлегм", "Насадка", "Бак", "спирт на вых."};
  const char* readings[4] = {"78.50", "77.10", "95.01", "30.00"};
  for (int i = 0; i < 4; ++i) {
    st.rows[static_cast<std::size_t>(i)].name = names[i];
    st.rows[static_cast<std::size_t>(i)].reading = readings[i];
    // The fourth row is not in use, so its 30.00 must stay out of the texts, which list three
    // readings.
    st.rows[static_cast<std::size_t>(i)].in_use = i != 3;
  }
  return st;
}

Countdown countdown(const std::string& id, const std::string& limit) {
  Countdown cd;
  cd.id = id;
  cd.limit = limit;
  cd.text = "Остановка «" + limit + "» через 57 циклов (114 с)";
  return cd;
}

std::vector<std::string> texts(const std::vector<Alert>& alerts) {
  std::vector<std::string> t;
  for (const Alert& a : alerts) t.push_back(a.text);
  return t;
}

TEST(NotifyAlerts, ARunGivesItsStartItsCountdownAndItsStopWithTheSummary) {
  Watcher w({}, 0);
  EXPECT_TRUE(w.status(snapshot(0, false)).empty());
  const auto start = w.status(snapshot(1000, true));
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].text, "Старт системы");
  EXPECT_FALSE(start[0].urgent);

  // The valve opens for 30 of the run's 60 minutes, in two cycles.
  long long t = 1000;
  // The snapshots come at 0, 15, 30 and 45 minutes after the start. The valve is open from 0 to 15
  // and from 30 to 45, which makes 30 of 60 minutes, or 50 %, and two openings.
  for (bool open : {true, false, true, false}) {
    Status st = snapshot(t, true);
    st.valve_known = true;
    st.valve_open = open;
    EXPECT_TRUE(w.status(st).empty());
    t += 15 * 60'000;
  }
  Status cd = snapshot(t, true);
  cd.countdowns = {countdown("net_vodi", "Перегрев холодильника")};
  const auto counting = w.status(cd);
  ASSERT_EQ(counting.size(), 1u);
  EXPECT_EQ(counting[0].text, "Остановка «Перегрев холодильника» через 57 циклов (114 с)");
  EXPECT_TRUE(counting[0].urgent);
  EXPECT_TRUE(w.status(cd).empty()) << "a countdown is told once";

  // The loop left t at this same moment, an hour after the start. The countdown is missing from
  // this snapshot too, but as the run has ended the stop alone is told.
  Status stop = snapshot(60 * 60'000 + 1000, false);
  stop.stop_reason = "Перегрев холодильника";
  // snapshot() counts the run from 0, while this one began at 1000, so the hour is set by hand.
  stop.run_elapsed_ms = 60 * 60'000;
  const auto stopped = w.status(stop);
  ASSERT_EQ(stopped.size(), 1u) << "no separate word that the countdown cleared";
  EXPECT_EQ(stopped[0].text,
            "Колонна остановлена: Перегрев холодильника\n"
            "Дефлегм 78.50, Насадка 77.10, Бак 95.01\n"
            "Время работы 1 ч 00 мин, клапан открыт 50 % времени, циклов клапана: 2");
  EXPECT_TRUE(stopped[0].urgent);
}

TEST(NotifyAlerts, StopsAreUrgentUnlessTheOperatorMadeThemAndTheTankLimitIsAnEnd) {
  struct Case {
    const char* reason;
    const char* lead;
    bool urgent;
  } cases[] = {{"Перегрев", "Колонна остановлена: ", true},
               {"Достигнут предел температуры бака", "Отбор окончен: ", true},
               {"Остановлено пользователем", "Колонна остановлена: ", false},
               {"Остановлено удалённо", "Колонна остановлена: ", false}};
  for (const Case& k : cases) {
    Watcher w({}, 0);
    // The column is already running in the first snapshot, so the next one is a stop. What this
    // call returns is not checked here.
    w.status(snapshot(0, true));
    Status st = snapshot(1000, false);
    st.stop_reason = k.reason;
    const auto a = w.status(st);
    ASSERT_EQ(a.size(), 1u) << k.reason;
    // Only the beginning is compared, as the temperatures and the run's summary follow the reason.
    EXPECT_TRUE(a[0].text.starts_with(std::string(k.lead) + k.reason)) << a[0].text;
    EXPECT_EQ(a[0].urgent, k.urgent) << k.reason;
  }
}

TEST(NotifyAlerts, ACountdownThatClearsIsToldQuietly) {
  Watcher w({}, 0);
  w.status(snapshot(0, true));
  Status st = snapshot(1000, true);
  st.countdowns = {countdown("peregrev", "Перегрев")};
  w.status(st);
  // The countdown is gone while the column still runs. That, and not a stop, is what makes it a
  // cancelled one.
  const auto cleared = w.status(snapshot(3000, true));
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(cleared[0].text, "Отменена остановка «Перегрев»");
  EXPECT_FALSE(cleared[0].urgent);
}

TEST(NotifyAlerts, AFloodIsFoldedIntoOneMessageAMinute) {
  Watcher w({}, 0);
  w.status(snapshot(0, true));
  std::vector<std::string> sent;
  // A relay board lost and back every two seconds for three minutes.
  for (long long t = 2000; t <= 180'000; t += 2000) {
    const char* text = (t / 2000) % 2 ? "Реле: нет связи" : "Реле: связь восстановлена";
    // Of the 90 events the one at 2000 goes out at once and the 29 from 4000 to 60000 are held.
    // The one at 62000 carries their number, the third message goes at 122000, and a fourth would
    // be due at 182000, after the loop.
    for (const auto& s : texts(w.event("output", text, t))) sent.push_back(s);
  }
  ASSERT_EQ(sent.size(), 3u) << ::testing::PrintToString(sent);
  EXPECT_EQ(sent[0], "Реле: нет связи");
  EXPECT_TRUE(sent[1].find("(и ещё сообщений за минуту: 29)") != std::string::npos) << sent[1];
  // The stop is never held back by the fold.
  Status stop = snapshot(181'000, false);
  stop.stop_reason = "Перегрев";
  // This comes 59 seconds after the last relay message, so the fold's minute is still running.
  EXPECT_EQ(w.status(stop).size(), 1u);
}

TEST(NotifyAlerts, JournalEventsGiveTheLoggerOutputsAndLinks) {
  Watcher w({}, 0);
  // The path in the event does not reach the phone: the message is a fixed text.
  EXPECT_EQ(texts(w.event("logger restart", "C:\\TK\\TempKeeper.exe", 0)),
            std::vector<std::string>{kLoggerRestarted});
  const auto out = w.event("output", "Modbus TCP 127.0.0.1:1502: нет ответа", 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, AlertKind::Output);
  // Both events are of the type "output", so it is the text that makes this one a Link.
  const auto link = w.event("output", "MQTT: нет связи с брокером 127.0.0.1:1883", 0);
  ASSERT_EQ(link.size(), 1u);
  EXPECT_EQ(link[0].kind, AlertKind::Link);
  EXPECT_TRUE(w.event("valve open", "Клапан открыт", 0).empty());
  // Were a failed delivery an alert of its own, it could fail in turn and lead to another.
  EXPECT_TRUE(w.event("notify", "Уведомления: не отправлено в ntfy", 0).empty());
}

TEST(NotifyAlerts, KindsTurnedOffAreNotSentAndStatusComesEveryNMinutes) {
  Kinds off;
  off.countdowns = off.logger = off.outputs = false;
  Watcher w(off, 10);
  w.status(snapshot(0, false));
  w.status(snapshot(1000, true));
  Status cd = snapshot(2000, true);
  cd.countdowns = {countdown("peregrev", "Перегрев")};
  EXPECT_TRUE(w.status(cd).empty());
  EXPECT_TRUE(w.event("logger restart", "tk", 3000).empty());
  EXPECT_TRUE(w.event("output", "Реле: нет связи", 3000).empty());
  // Ten minutes after the start at 1000 the status is due. The countdown of the snapshot before
  // has gone as well, so a single alert also shows that its clearing is not told with countdowns
  // off.
  const auto status = w.status(snapshot(10 * 60'000 + 1000, true));
  ASSERT_EQ(status.size(), 1u);
  EXPECT_TRUE(status[0].text.starts_with("Состояние: работает, клапан закрыт, время работы 10 мин"))
      << status[0].text;
  // Not quite five minutes after the last status, so nothing is due.
  EXPECT_TRUE(w.status(snapshot(15 * 60'000, true)).empty());
}

TEST(NotifyAlerts, AReadErrorIsNamedNotShownAsANumber) {
  Status st = snapshot(0, false);
  st.rows[1].read_error = true;
  // The reading still holds a number, which must give way to the words for the error.
  st.rows[1].reading = "0";
  EXPECT_EQ(temperatures_text(st), "Дефлегм 78.50, Насадка ошибка чтения, Бак 95.01");
}

}  // namespace
}  // namespace fluvert::notify
