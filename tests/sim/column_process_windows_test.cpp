// The simulator's lock on Windows: a second simulator for the same run asks
// the holder to leave through the run's take-over event and waits for the
// lock, as SIGTERM does on Linux.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sim/column_process.h"
#include "tests/support/fakes.h"

namespace fluvert::sim {
namespace {

TEST(RunLock, ASecondSimulatorTakesTheRunOverFromTheFirst) {
  testing::TempDir dir;
  const std::string state = dir.file("column.state");
  std::vector<std::string> said;
  auto first = take_run_lock(state, [&](const std::string& text) { said.push_back(text); });
  ASSERT_TRUE(first);
  EXPECT_FALSE(stop_requested());

  // The first simulator's main loop: it pauses until it is asked to leave,
  // saves, and lets the lock go.
  bool asked = false;
  std::thread holder([&] {
    pause_ms(10000);
    asked = stop_requested();
    first.reset();
  });
  auto second = take_run_lock(state, [&](const std::string& text) { said.push_back(text); });
  holder.join();

  ASSERT_TRUE(second);
  EXPECT_TRUE(asked);
  EXPECT_FALSE(stop_requested()) << "the new holder is asked to leave as well";
  EXPECT_EQ(said, std::vector<std::string>{"taking the run over from the simulator that holds " +
                                           state + ".lock"});
}

}  // namespace
}  // namespace fluvert::sim
