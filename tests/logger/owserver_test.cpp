// A real owserver with fake DS18B20s, started by the test on a free loopback
// port: the logger finds them with --list and logs them; while the server is
// gone the columns read 0, and when it is back they read again.
#include <gtest/gtest.h>

#include <sstream>

#include "state/numbers.h"
#include "tests/logger/program.h"

namespace fluvert::logger {
namespace {

using fluvert::testing::free_port;
using fluvert::testing::has_ended;
using fluvert::testing::listens_on;
using fluvert::testing::TempDir;
using namespace testing;

class FakeOwserver {
 public:
  explicit FakeOwserver(const TempDir& dir) : out_(dir.file("owserver.out")) {}
  ~FakeOwserver() { stop(); }
  // The first start takes a free port, and another one when another test's
  // server takes it first; a start after stop() comes back on that port.
  void start() {
    for (int attempt = 0;; ++attempt) {
      if (!started_) port_ = free_port();
      pid_ = spawn({FLUVERT_OWSERVER, "--fake=DS18B20,DS18B20,DS18B20,DS18B20,DS18B20", "-p",
                    "127.0.0.1:" + std::to_string(port_), "--foreground", "--error_level=0"},
                   out_);
      bool ended = false;
      if (!eventually([&] { return listens_on(pid_, port_) || (ended = has_ended(pid_)); })) {
        stop();
        throw std::runtime_error("owserver did not listen: " + read_file(out_));
      }
      if (!ended) break;
      if (started_ || attempt == 5)
        throw std::runtime_error("owserver did not start: " + read_file(out_));
    }
    started_ = true;
  }
  void stop() { stop_child(pid_); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  std::string out_;
  int port_ = 0;
  bool started_ = false;
  pid_t pid_ = -1;
};

TEST(OwserverLogger, ListsTheFakeSensorsLogsThemAndOutlivesTheServer) {
  TempDir dir;
  FakeOwserver server(dir);
  server.start();

  std::string listed;
  ASSERT_EQ(run_to_end({FLUVERT_LOGGER, "--list", "--w1", dir.file("no-bus"), "--owserver",
                        server.address()},
                       dir.file("list.out"), listed),
            0)
      << listed;
  // Rows "owserver:28.XXXXXXXXXXXX  23.12 °C".
  std::vector<std::string> ids;
  std::istringstream rows(listed);
  for (std::string row; std::getline(rows, row);) {
    const auto gap = row.find("  ");
    if (row.rfind("owserver:28.", 0) == 0 && gap == 24 && row.size() > 4 &&
        row.compare(row.size() - 4, 4, " °C") == 0)
      ids.push_back(row.substr(9, 15));
  }
  ASSERT_EQ(ids.size(), 5u) << listed;

  const std::string log = dir.file("keeper.log");
  std::vector<std::string> argv = {FLUVERT_LOGGER, "--log",         log, "--period", "0.3",
                                   "--owserver",   server.address()};
  for (int i = 0; i < 5; ++i)
    argv.push_back("--column=" + std::to_string(i + 1) +
                   "=owserver:" + ids[static_cast<std::size_t>(i)]);
  pid_t logger = spawn(argv, dir.file("logger.out"));

  LogFields f;
  EXPECT_TRUE(eventually([&] { return last_fields(log, f) && all_columns(f, true); }))
      << read_file(log);
  for (const auto& c : f.column) EXPECT_GT(leading_number(c), -55) << c;

  server.stop();
  EXPECT_TRUE(eventually([&] { return last_fields(log, f) && all_columns(f, false); }))
      << read_file(log);
  server.start();
  EXPECT_TRUE(eventually([&] { return last_fields(log, f) && all_columns(f, true); }))
      << read_file(log);

  stop_child(logger);
  const std::string journal = read_file(dir.file("fluvert-logger.journal"));
  // Each column said its fault once and its return once.
  for (int i = 1; i <= 5; ++i) {
    const std::string column = "column " + std::to_string(i) + ": ";
    std::size_t faults = 0, returns = 0;
    for (std::size_t at = journal.find(column); at != std::string::npos;
         at = journal.find(column, at + 1))
      (journal.compare(at + column.size(), 11, "reads again") == 0 ? returns : faults) += 1;
    EXPECT_EQ(faults, 1u) << journal;
    EXPECT_EQ(returns, 1u) << journal;
  }
  EXPECT_NE(journal.find("stopped"), std::string::npos) << journal;
}

}  // namespace
}  // namespace fluvert::logger
