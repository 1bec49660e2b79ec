// The chart's history and the messages the page receives: a point per new
// reading or valve move, a mark per stop, the last hour in full for a page
// that connects, and JSON the page can read whatever the texts hold.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "frontends/web/history.h"
#include "frontends/web/messages.h"

namespace fluvert::web {
namespace {

// Feeds made-up snapshots to the chart's history and reads back the messages built from it.
// PageHistory::take turns a snapshot and a wall time into a point or nothing, and notes a stop
// when a run ends; the tests then ask for the points a new page gets, or those a late page missed.
// Results depend on the order of the takes, since each is judged against the one before it. The
// message tests parse the JSON as the page would, and the last one decodes WebSocket frames by
// hand. This helper gives rows 1 to 4 the values 70 to 73 and only the fourth a cooling threshold.
Status snapshot(const std::string& log_time, bool running = true, bool valve = false) {
  Status s;
  s.log_time = log_time;
  s.running = running;
  s.valve_open = valve;
  for (int i = 0; i < 4; ++i) {
    s.rows[i].row = i + 1;
    s.rows[i].in_use = true;
    s.rows[i].value_c = 70 + i;
    s.rows[i].threshold_c = 78.7 + i;
  }
  s.rows[3].cooling_threshold_c = 30;
  return s;
}

TEST(PageHistory, APointForEveryNewReadingValveMoveAndRunChangeOnly) {
  PageHistory h;
  struct Step {
    const char* log_time;
    bool running, valve;
    bool point;
  };
  // Each step is compared with the one before it. The same log time yields a point only if the
  // valve or the run changed, and when both change in one step, as in the last, there is still a
  // single point. Four steps are marked true, which is the size expected at the end.
  const Step steps[] = {
      {"", false, false, false},         // nothing read yet
      {"10:00:00", true, false, true},   // the run starts
      {"10:00:00", true, false, false},  // another event of the same tick
      {"10:00:00", true, true, true},    // the valve opens within the tick
      {"10:00:01", true, true, true},    // a new reading
      {"10:00:01", false, false, true},  // the stop
  };
  long long wall = 1000;
  for (const Step& st : steps) {
    EXPECT_EQ(h.take(snapshot(st.log_time, st.running, st.valve), wall).has_value(), st.point)
        << st.log_time << " running " << st.running << " valve " << st.valve;
    wall += 100;
  }
  EXPECT_EQ(h.size(), 4u);
}

// A row out of use loses both its value and its threshold, while a row with a read error loses
// only its value: the 0 it carries must not be drawn as a reading. The threshold of row 3 stays at
// 78.7 + 2 = 80.7.
TEST(PageHistory, RowsOutOfUseOrUnreadLeaveGapsAndAStopLeavesItsMark) {
  PageHistory h;
  Status s = snapshot("10:00:00");
  s.run_elapsed_ms = 5000;
  s.rows[1].in_use = false;
  s.rows[2].read_error = true;
  s.rows[2].value_c = 0;
  const auto p = h.take(s, 100000);
  ASSERT_TRUE(p);
  // The start is worked back from the elapsed time: 100000 - 5000 = 95000.
  EXPECT_EQ(h.run_started_wall_ms(), 95000);
  EXPECT_EQ(p->value[0], 70);
  EXPECT_FALSE(p->value[1]);
  EXPECT_FALSE(p->threshold[1]);
  EXPECT_FALSE(p->value[2]);
  EXPECT_EQ(p->threshold[2], 80.7);
  EXPECT_EQ(p->cooling, 30);
  EXPECT_FALSE(h.new_stop());

  // The log time is the same as before, so it is the change from running to not running that makes
  // the mark.
  Status stopped = snapshot("10:00:00", false);
  stopped.stop_reason = "Перегрев холодильника";
  h.take(stopped, 101000);
  ASSERT_TRUE(h.new_stop());
  EXPECT_EQ(h.new_stop()->reason, "Перегрев холодильника");
  // Already stopped at the previous take, so new_stop is empty again while the list keeps its one
  // mark.
  h.take(stopped, 102000);
  EXPECT_FALSE(h.new_stop()) << "marked once";
  ASSERT_EQ(h.stops().size(), 1u);
  EXPECT_EQ(h.stops()[0].wall_ms, 101000);
}

// The loop takes 14400 readings: the idle hour (0 to 3599) must not be sent, the first two hours
// of the run (7200 readings) are thinned, and the last 3600 are sent whole. The bounds on the
// thinned part leave room for rounding of the step, but not for sending nearly all or hardly any
// of it.
TEST(PageHistory, ANewPageGetsTheLastHourInFullAndTheRunBeforeItThinned) {
  PageHistory h;
  const long long second = 1000;
  // An hour before the run, then three hours of run, a reading a second.
  for (long long t = 0; t < 4 * 3600; ++t) {
    const bool running = t >= 3600;
    Status s = snapshot("t" + std::to_string(t), running);
    s.run_elapsed_ms = running ? (t - 3600) * second : 0;
    h.take(s, t * second);
  }
  const long long now = 4 * 3600 * second;
  const std::vector<ChartPoint> sent = h.for_new_page(now);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().wall_ms, 3600 * second) << "from the run's start";
  std::size_t full = 0;
  // Starts at 1 to compare neighbours. The skipped first point is older than the last hour, so the
  // count of full points does not miss it.
  for (std::size_t i = 1; i < sent.size(); ++i) {
    EXPECT_LT(sent[i - 1].wall_ms, sent[i].wall_ms);
    if (sent[i].wall_ms >= now - PageHistory::kFullSpanMs) ++full;
  }
  EXPECT_EQ(full, 3600u) << "every reading of the last hour";
  EXPECT_LE(sent.size() - full, PageHistory::kThinnedPoints + 1);
  EXPECT_GE(sent.size() - full, PageHistory::kThinnedPoints / 2);
}

TEST(PageHistory, KeepsABoundedNumberOfPoints) {
  PageHistory h;
  // Each index serves as both log time and wall time, so every take is a new reading. With five
  // more than the limit, points 0 to 4 are dropped and the oldest one left has time 5.
  for (std::size_t i = 0; i < PageHistory::kMaxPoints + 5; ++i)
    h.take(snapshot(std::to_string(i)), static_cast<long long>(i));
  EXPECT_EQ(h.size(), PageHistory::kMaxPoints);
  EXPECT_EQ(h.for_new_page(static_cast<long long>(PageHistory::kMaxPoints + 5)).front().wall_ms, 5);
  // A page behind by more than is kept gets what is kept.
  EXPECT_EQ(h.since(0).size(), PageHistory::kMaxPoints);
  EXPECT_EQ(h.since(0).front().wall_ms, 5);
}

TEST(PageHistory, APageThatFellBehindGetsThePointsAndStopsItMissed) {
  PageHistory h;
  h.take(snapshot("10:00:00"), 1000);
  // These running counts are a page's place in the history. With one point taken, since(1) returns
  // what came after it: the points at 2000, 3000 and 4000.
  const auto points = h.points_taken();
  const auto stops = h.stops_taken();
  h.take(snapshot("10:00:01"), 2000);
  h.take(snapshot("10:00:02", false), 3000);
  h.take(snapshot("10:00:03", false), 4000);
  const auto missed = h.since(points);
  ASSERT_EQ(missed.size(), 3u);
  EXPECT_EQ(missed.front().wall_ms, 2000);
  // The run ends at 3000; the take at 4000 finds it already stopped and adds a point but no second
  // stop.
  ASSERT_EQ(h.stops_since(stops).size(), 1u);
  EXPECT_EQ(h.stops_since(stops).front().wall_ms, 3000);
  EXPECT_TRUE(h.since(h.points_taken()).empty());

  const auto m = nlohmann::json::parse(
      catch_up_message(snapshot("10:00:03", false), 4000, missed, h.stops_since(stops)));
  EXPECT_EQ(m["type"], "status");
  EXPECT_EQ(m["points"].size(), 3u);
  EXPECT_EQ(m["points"][0][0], 2000);
  EXPECT_EQ(m["stops"][0]["t"], 3000);
  // The missed points travel in "points", so the single "point" of an ordinary status stays null.
  EXPECT_TRUE(m["point"].is_null());
}

TEST(Messages, TheStatusWithTimesOnTheMachinesClockAndThePointAsARow) {
  Status s = snapshot("10:00:00", false);
  s.now_ms = 50000;
  // Host times are turned into wall times by their age: 50000 - 45000 puts the stop 5000 ms before
  // the message. A negative host time means there is none and becomes null.
  s.stopped_at_ms = 45000;
  s.run_started_ms = -1;
  s.stop_reason = "Остановлено удалённо";
  s.rows[0].back_r = 0;
  s.rows[0].back_g = 192;
  s.rows[0].back_b = 10;
  s.rows[1].in_use = false;
  Countdown cd;
  cd.id = "net_vodi";
  cd.limit = "Перегрев холодильника";
  cd.remaining_ticks = 12;
  cd.remaining_s = 24;
  cd.text = "Остановка «Перегрев холодильника» через 12 циклов (24 с)";
  s.countdowns.push_back(cd);
  // The two stray bytes are not valid UTF-8. If they were copied as they are, the parse below
  // would throw.
  s.news = "строка\r\n\xff\xfe не UTF-8";
  PageHistory h;
  const auto point = h.take(s, 1'700'000'000'000);
  const auto m = nlohmann::json::parse(status_message(s, 1'700'000'000'000, point, std::nullopt));
  EXPECT_EQ(m["type"], "status");
  const auto& st = m["status"];
  EXPECT_EQ(st["stopped_at"], 1'700'000'000'000 - 5000);
  EXPECT_TRUE(st["run_started"].is_null());
  EXPECT_EQ(st["stop_reason"], "Остановлено удалённо");
  EXPECT_EQ(st["valve_known"], false);
  // Red 0, green 192 and blue 10 in two hex digits each: 00, c0, 0a.
  EXPECT_EQ(st["rows"][0]["colour"], "#00c00a");
  EXPECT_EQ(st["rows"][3]["cooling_threshold"], 30.0);
  EXPECT_TRUE(st["rows"][0]["cooling_threshold"].is_null());
  EXPECT_EQ(st["countdowns"][0]["ticks"], 12);
  EXPECT_EQ(st["countdowns"][0]["text"], cd.text) << "the words every front end shows";
  EXPECT_NE(st["news"].get<std::string>().find("строка"), std::string::npos);
  const auto& p = m["point"];
  // The row is the time, four values, four thresholds, the cooling threshold, the valve and the
  // run flag: 1 + 4 + 4 + 1 + 1 + 1 = 12. Row 2 is out of use, so its value at index 2 and its
  // threshold at index 6 are null.
  ASSERT_EQ(p.size(), 12u);
  EXPECT_EQ(p[1], 70.0);
  EXPECT_TRUE(p[2].is_null()) << "row out of use";
  EXPECT_TRUE(p[6].is_null());
  EXPECT_EQ(p[9], 30.0);
  EXPECT_EQ(p[11], 0) << "stopped";
  EXPECT_TRUE(m["stop"].is_null());

  const auto hist = nlohmann::json::parse(history_message(h, 1'700'000'000'000));
  EXPECT_EQ(hist["type"], "history");
  EXPECT_EQ(hist["points"].size(), 1u);
  EXPECT_EQ(hist["points"][0], p);
}

// The frame every page gets is read back as a client reads it: the length
// in each of its three forms, at their edges, and the text after it as it was.
TEST(Messages, ATextFrameCarriesItsLengthInTheShortestFormAndTheTextUnmasked) {
  const struct {
    const char* name;
    std::size_t size;
    std::size_t head;  // the bytes before the text
  } cases[] = {
      {"empty", 0, 2},
      {"longest in one byte", 125, 2},
      {"shortest in two", 126, 4},
      {"longest in two", 65535, 4},
      {"shortest in eight", 65536, 10},
  };
  for (const auto& c : cases) {
    std::string text(c.size, 'a');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    const std::string f = websocket_text_frame(text);
    ASSERT_EQ(f.size(), c.head + c.size) << c.name;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(f[i]); };
    EXPECT_EQ(byte(0), 0x81) << c.name << ": the last frame, text";
    EXPECT_EQ(byte(1) & 0x80, 0) << c.name << ": a server masks nothing";
    // Seven bits hold lengths up to 125. The mark 126 says that two length bytes follow and 127
    // that eight do, high byte first, which gives heads of 2, 4 and 10 bytes. A text of 126 bytes
    // is therefore sent as 126, 0, 126.
    std::uint64_t n = byte(1) & 0x7f;
    if (n == 126) n = (byte(2) << 8) | byte(3);
    if (n == 127) {
      n = 0;
      for (std::size_t i = 2; i < 10; ++i) n = (n << 8) | byte(i);
    }
    EXPECT_EQ(n, c.size) << c.name;
    EXPECT_EQ(f.substr(c.head), text) << c.name;
  }
  const std::string utf8 = "Отбор открыт";
  EXPECT_EQ(websocket_text_frame(utf8).substr(2), utf8) << "the bytes as they are, not characters";
  // The length counts bytes: eleven Cyrillic letters of two bytes and a space make 23, not 12.
  EXPECT_EQ(static_cast<unsigned char>(websocket_text_frame(utf8)[1]), utf8.size());
}

}  // namespace
}  // namespace fluvert::web
