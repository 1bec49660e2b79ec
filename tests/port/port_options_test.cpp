#include "port/port_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/errors.h"
#include "tests/support/fakes.h"

#if !defined(_WIN32)
#include "port/port_ppdev_linux.h"
#endif

namespace fluvert {
namespace {

using Args = std::vector<std::string>;
using Port = CommandLine::Port;

struct ValidCase {
  const char* name;
  Args args;
  Port port;
  std::string trace_path;
  bool help;
};

class ValidCommandLine : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidCommandLine, Parses) {
  const auto& p = GetParam();
  const ParseResult r = parse_command_line(p.args);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.port, p.port);
  EXPECT_EQ(r.options.trace_path, p.trace_path);
  EXPECT_EQ(r.options.help, p.help);
}

INSTANTIATE_TEST_SUITE_P(
    Options, ValidCommandLine,
    ::testing::Values(
        ValidCase{"Nothing", {}, Port::Auto, "", false},
        ValidCase{"Auto", {"--port=auto"}, Port::Auto, "", false},
        ValidCase{"None", {"--port=none"}, Port::None, "", false},
        ValidCase{"TraceSeparate", {"--port-trace", "out.txt"}, Port::Auto, "out.txt", false},
        ValidCase{"TraceJoined", {"--port-trace=a b.txt"}, Port::Auto, "a b.txt", false},
        ValidCase{"JoinedTakesDashName", {"--port-trace=-x"}, Port::Auto, "-x", false},
        ValidCase{"Everything", {"--port=none", "--port-trace", "t", "-h"}, Port::None, "t", true},
        ValidCase{"LastPortWins", {"--port=none", "--port=auto"}, Port::Auto, "", false},
        ValidCase{"LongHelp", {"--help"}, Port::Auto, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct InvalidCase {
  const char* name;
  Args args;
  std::string error_names;  // the error text mentions this
};

class InvalidCommandLine : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidCommandLine, IsRefusedWithAClearError) {
  const ParseResult r = parse_command_line(GetParam().args);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find(GetParam().error_names), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(
    Options, InvalidCommandLine,
    ::testing::Values(InvalidCase{"UnknownOption", {"--verbose"}, "--verbose"},
                      InvalidCase{"StrayArgument", {"--port=none", "file.txt"}, "file.txt"},
                      InvalidCase{"UnknownWriter", {"--port=serial"}, "serial"},
                      InvalidCase{"PortWithoutValue", {"--port"}, "--port"},
                      InvalidCase{"TraceWithoutFile", {"--port-trace"}, "FILE"},
                      InvalidCase{"TraceFollowedByOption", {"--port-trace", "--port=none"}, "FILE"},
                      InvalidCase{"TraceEmptyJoined", {"--port-trace="}, "FILE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortOptions, UsageNamesEveryOption) {
  const std::string usage = usage_text();
  for (const char* option : {"--port=auto", "--port=none", "--port-trace FILE", "--port-trace=FILE",
                             "--help", "--mqtt HOST[:PORT]", "--mqtt-config FILE"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

TEST(PortOptions, TheWebPageTakesItsAddressAndTheTokenFlag) {
  const ParseResult r = parse_command_line({"--web", "192.0.2.10:8080", "--web-require-token"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.web, "192.0.2.10:8080");
  EXPECT_TRUE(r.options.web_require_token);
  EXPECT_FALSE(parse_command_line({"--web=127.0.0.1:8080"}).options.web_require_token);
  const ParseResult bare = parse_command_line({"--web"});
  EXPECT_FALSE(bare.ok);
  EXPECT_NE(bare.error.find("ADDRESS:PORT"), std::string::npos) << bare.error;
  for (const char* option : {"--web ADDRESS:PORT", "--web-require-token"})
    EXPECT_NE(usage_text().find(option), std::string::npos) << option;
}

TEST(PortOptions, NoneCarriesEveryWriteWithoutHardware) {
  PortWriters w = make_port_writers(Port::None);
  ASSERT_TRUE(w.first);
  EXPECT_TRUE(w.first->write(kLptAddress, 255));
}

TEST(PortOptions, AutoGivesTwoWritersInOrder) {
  PortWriters w = make_port_writers(Port::Auto);
  ASSERT_TRUE(w.first && w.second);
#if defined(_WIN32)
  EXPECT_EQ(w.first->name(), "dlportio.dll");
#if defined(_WIN64)
  EXPECT_EQ(w.second->name(), "inpoutx64.dll");
#else
  EXPECT_EQ(w.second->name(), "inpout32.dll");
#endif
#else
  EXPECT_EQ(w.first->name(), "/dev/parport0");
#endif
}

#if !defined(_WIN32)

TEST(PpdevPortWriter, AMissingDeviceFailsOnEveryCall) {
  testing::TempDir dir;
  PpdevPortWriter writer(dir.file("parport9"));
  EXPECT_FALSE(writer.write(kLptAddress, 1));
  EXPECT_FALSE(writer.write(kLptAddress, 1));
  EXPECT_EQ(writer.name(), dir.file("parport9"));
}

TEST(PpdevPortWriter, AFileThatIsNoPortIsNotClaimed) {
  testing::TempDir dir;
  testing::write_file(dir.file("plain"), "");
  PpdevPortWriter writer(dir.file("plain"));
  EXPECT_FALSE(writer.write(kLptAddress, 1));
  EXPECT_EQ(testing::read_file(dir.file("plain")), "");
}

#endif

TEST(FileTrace, AppendsOneLinePerByteWithTimeSinceCreation) {
  testing::TempDir dir;
  const std::string path = dir.file("trace.txt");
  testing::write_file(path, "earlier run\n");
  long long now = 5000;
  {
    FileTrace trace(path, [&] { return now; });
    trace.write(0);
    now += 250;
    trace.write(129);
    // Flushed at once: a crash later loses nothing already written.
    EXPECT_EQ(testing::read_file(path), "earlier run\n0 0\n250 129\n");
    now += 1750;
    trace.write(255);
  }
  EXPECT_EQ(testing::read_file(path), "earlier run\n0 0\n250 129\n2000 255\n");
}

TEST(FileTrace, OnTheSteadyClockWritesWholeLines) {
  testing::TempDir dir;
  const std::string path = dir.file("trace.txt");
  {
    FileTrace trace(path);
    trace.write(7);
  }
  const std::string line = testing::read_file(path);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_GE(std::stoll(line), 0);
  EXPECT_EQ(line.substr(line.find(' ')), " 7\n");
}

TEST(FileTrace, AFileThatCannotBeOpenedThrowsNamingIt) {
  testing::TempDir dir;
  const std::string path = dir.file("missing-folder/trace.txt");
  try {
    FileTrace trace(path);
    FAIL() << "no error";
  } catch (const ControlError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
  }
}

}  // namespace
}  // namespace fluvert
