#include "state/publish.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "control/start_button.h"
#include "port/lpt.h"
#include "port/start_stop.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

struct RecordingObserver : StatusObserver {
  std::string observer_name() const override { return "Наблюдатель"; }
  void status_changed(const Status& st) override {
    if (fail) throw std::runtime_error("сломан");
    seen.push_back(st);
  }
  StatusParts parts() const override { return reads; }
  bool fail = false;
  StatusParts reads = StatusParts::All;
  std::vector<Status> seen;
};

struct RecordingOutput : Output {
  std::string output_name() const override { return "Реле"; }
  void write(std::uint8_t byte) override {
    if (fail) throw std::runtime_error("не отвечает");
    bytes.push_back(byte);
  }
  std::vector<std::string> take_messages() override { return std::exchange(messages, {}); }
  bool fail = false;
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> messages;
};

TEST(Plugins, OutputsSeeEveryPortByteAndObserversEveryPublishedSnapshot) {
  testing::Rig rig;
  RecordingObserver obs;
  RecordingOutput out;
  rig.c().add_observer(&obs);
  rig.c().add_output(&out);
  auto& s = rig.s();
  s.ss(3) = true;
  s.pin(0) = "1";
  LPT_set(rig.c());
  system_stop(rig.c());
  publish_status(rig.c());

  std::vector<std::uint8_t> traced;
  for (const auto& r : rig.trace.rows) traced.push_back(static_cast<std::uint8_t>(r.byte));
  EXPECT_EQ(out.bytes, traced);
  ASSERT_EQ(obs.seen.size(), 1u);
  EXPECT_FALSE(obs.seen[0].running);
  EXPECT_EQ(obs.seen[0].port_byte, out.bytes.back());
  EXPECT_TRUE(obs.seen[0].pins[2].high);
  EXPECT_EQ(obs.seen[0].pins[2].roles, std::vector<std::string>{"ss"});
}

TEST(Plugins, TheSnapshotHoldsTheRowsPinsAndNewsOnlyWhenAnObserverReadsThem) {
  testing::Rig rig;
  RecordingObserver run_only;
  run_only.reads = StatusParts::Run;
  rig.c().add_observer(&run_only);
  auto& s = rig.s();
  s.T(1).text = "78,25";
  s.ss(3) = true;
  s.pin(0) = "1";
  s.pin(2) = "1";
  LPT_set(rig.c());
  system_stop(rig.c());
  s.News = "Отбор открыт";
  publish_status(rig.c());
  const Status whole = make_status(rig.c());
  ASSERT_EQ(run_only.seen.size(), 1u);
  const Status& part = run_only.seen[0];
  EXPECT_TRUE(part.rows[0].reading.empty());
  EXPECT_TRUE(part.news.empty());
  EXPECT_EQ(part.port_byte, 0);
  EXPECT_FALSE(part.pins[0].high);
  // The run's part is the same as in the whole snapshot.
  EXPECT_EQ(part.running, whole.running);
  EXPECT_EQ(part.stop_reason, whole.stop_reason);
  EXPECT_EQ(part.stopped_at_ms, whole.stopped_at_ms);
  EXPECT_EQ(part.run_elapsed_ms, whole.run_elapsed_ms);
  EXPECT_EQ(part.mode, whole.mode);
  EXPECT_EQ(part.tick_period_s, whole.tick_period_s);
  EXPECT_EQ(part.countdowns.size(), whole.countdowns.size());
  EXPECT_EQ(whole.rows[0].reading, "78,25");
  EXPECT_NE(whole.port_byte, 0);

  // One observer that reads everything: every observer gets the whole.
  RecordingObserver all;
  rig.c().add_observer(&all);
  publish_status(rig.c());
  ASSERT_EQ(run_only.seen.size(), 2u);
  ASSERT_EQ(all.seen.size(), 1u);
  for (const Status* st : {&run_only.seen[1], &all.seen[0]}) {
    EXPECT_EQ(st->rows[0].reading, "78,25");
    EXPECT_EQ(st->port_byte, whole.port_byte);
    EXPECT_TRUE(st->pins[0].high);
    EXPECT_NE(st->news.find("Отбор открыт"), std::string::npos);
  }
}

TEST(Plugins, AFailingObserverOrOutputIsReportedOnceAndTheRestGoOn) {
  testing::Rig rig;
  RecordingObserver bad, good;
  RecordingOutput out;
  bad.fail = true;
  out.fail = true;
  rig.c().add_observer(&bad);
  rig.c().add_observer(&good);
  rig.c().add_output(&out);
  for (int i = 0; i < 3; ++i) {
    LPT_set(rig.c());
    publish_status(rig.c());
  }
  EXPECT_EQ(good.seen.size(), 3u);
  EXPECT_NE(rig.s().News.find("Наблюдатель: сломан"), std::string::npos);
  EXPECT_NE(rig.s().News.find("Реле: не отвечает"), std::string::npos);
  EXPECT_EQ(rig.s().News.find("Реле: не отвечает"), rig.s().News.rfind("Реле: не отвечает"));
  // An output's own message reaches News once.
  out.fail = false;
  out.messages = {"Реле снова отвечает"};
  publish_status(rig.c());
  publish_status(rig.c());
  EXPECT_EQ(rig.s().News.find("Реле снова отвечает"), rig.s().News.rfind("Реле снова отвечает"));
}

TEST(Plugins, RemoteStopStopsWithItsOwnReasonAndTheSnapshotTimesTheRun) {
  testing::Rig rig;
  rig.clock.advance(1000);
  Start_sys_button_click(rig.c());
  rig.clock.advance(5000);
  remote_stop(rig.c());
  rig.clock.advance(3000);
  const Status st = make_status(rig.c());
  EXPECT_FALSE(st.running);
  EXPECT_EQ(st.stop_reason, "Остановлено удалённо");
  EXPECT_EQ(rig.s().News, "СИСТЕМА ОСТАНОВЛЕНА\r\nОстановлено удалённо");
  EXPECT_EQ(st.stopped_at_ms, 6000);
  EXPECT_EQ(st.run_elapsed_ms, 5000);
}

TEST(Plugins, ARemoteStopOfAStoppedSystemKeepsTheReasonAndTimeOfItsStop) {
  testing::Rig rig;
  rig.clock.advance(1000);
  Start_sys_button_click(rig.c());
  rig.clock.advance(5000);
  rig.s().stop_reason = "Достигнут предел температуры бака";
  system_stop(rig.c());
  const std::string news = rig.s().News;
  rig.clock.advance(300'000);
  remote_stop(rig.c());
  const Status st = make_status(rig.c());
  EXPECT_EQ(st.stop_reason, "Достигнут предел температуры бака");
  EXPECT_EQ(st.stopped_at_ms, 6000);
  EXPECT_EQ(rig.s().News, news);
}

}  // namespace
}  // namespace fluvert
