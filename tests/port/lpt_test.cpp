#include "port/lpt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace fluvert {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;

const std::string kMessageA = "LPT driver error\r\ndlportio.dll";
const std::string kMessageB = "LPT driver error\r\ninpout32.dll";
const std::string kMessageC = "LPT driver error\r\nIstall dlportio.dll or inpout32.dll";

void set_pins(ControlState& s, const std::string& levels) {
  for (int k = 0; k <= 7; ++k) s.pin(k) = std::string(1, levels[k]);
}

struct ByteCase {
  const char* name;
  const char* pins;  // pin(0) first
  int byte;
};

class LptByte : public ::testing::TestWithParam<ByteCase> {};

TEST_P(LptByte, PacksTheRegisterAndWritesItToPort888) {
  testing::Rig rig;
  set_pins(rig.s(), GetParam().pins);
  LPT_set(rig.c());
  EXPECT_EQ(rig.first.bytes, Bytes{static_cast<std::uint8_t>(GetParam().byte)});
  EXPECT_EQ(rig.first.addresses, std::vector<std::uint16_t>{888});
  EXPECT_EQ(rig.trace.rows.size(), 1u);
  EXPECT_EQ(rig.port_byte(), GetParam().byte);
  EXPECT_EQ(rig.second.calls, 0);
  EXPECT_TRUE(rig.op.messages.empty());
  EXPECT_EQ(rig.s().port_state, "1");
  EXPECT_EQ(rig.s().pin(0), std::string(1, GetParam().pins[0]));
}

INSTANTIATE_TEST_SUITE_P(Register, LptByte,
                         ::testing::Values(ByteCase{"AllLow", "00000000", 0},
                                           ByteCase{"Pin2AndPin9", "10000001", 129},
                                           ByteCase{"Pin5Only", "00010000", 8},
                                           ByteCase{"AllHigh", "11111111", 255}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lpt, WritesTheSameByteAgainWithoutARegisterChange) {
  testing::Rig rig(',');
  set_pins(rig.s(), "01000000");
  LPT_set(rig.c());
  LPT_set(rig.c());
  EXPECT_EQ(rig.first.bytes, (Bytes{2, 2}));
  EXPECT_EQ(rig.trace.rows.size(), 2u);
}

// Which writers are present on each of three calls, and what follows.
struct LibraryCase {
  const char* name;
  bool first, second;
  Texts messages;  // after all three calls
  std::string port_state;
  Bytes first_carried, second_carried;
};

class LptLibraries : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(LptLibraries, MessagesStateAndCarrier) {
  const auto& p = GetParam();
  testing::Rig rig;
  rig.first.available = p.first;
  rig.second.available = p.second;
  for (const char* pins : {"10000000", "11000000", "11100000"}) {
    set_pins(rig.s(), pins);
    LPT_set(rig.c());
  }
  EXPECT_EQ(rig.op.messages, p.messages);
  EXPECT_EQ(rig.s().port_state, p.port_state);
  EXPECT_EQ(rig.first.bytes, p.first_carried);
  EXPECT_EQ(rig.second.bytes, p.second_carried);
  EXPECT_EQ(rig.first.calls, 3);  // first in line on every call
  EXPECT_EQ(rig.s().pin(2), "1");
  EXPECT_FALSE(rig.c().message_open);
}

INSTANTIATE_TEST_SUITE_P(
    Situations, LptLibraries,
    ::testing::Values(
        LibraryCase{"BothPresent", true, true, {}, "1", {1, 3, 7}, {}},
        LibraryCase{"OnlySecond", false, true, {kMessageA}, "2", {}, {1, 3, 7}},
        LibraryCase{
            "Neither", false, false, {kMessageA, kMessageB, kMessageC, kMessageC}, "3", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Message C names the platform's two writers the way A and B do; what keeps
// them from the port is told once per start beside the messages, when the
// writers can tell it.
TEST(Lpt, MessageCNamesTheWritersAndTheCauseIsToldOncePerStart) {
  const struct {
    const char* name;
    std::string first_why, second_why;
    Texts diagnoses;
  } rows[] = {
      {"writers that tell the cause",
       "Нет /dev/parport0",
       "ioperm запрещён",
       {"Порт LPT недоступен:\r\nНет /dev/parport0\r\nioperm запрещён"}},
      {"only the second tells", "", "ioperm запрещён", {"Порт LPT недоступен:\r\nioperm запрещён"}},
      {"writers that cannot tell", "", "", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::Rig rig;
    testing::RecordingEvents events;
    rig.c().events = &events;
    rig.first.rename("/dev/parport0");
    rig.second.rename("ioperm 0x378");
    rig.first.available = rig.second.available = false;
    rig.first.why = row.first_why;
    rig.second.why = row.second_why;
    for (int i = 0; i < 3; ++i) LPT_set(rig.c());

    const std::string error = "LPT driver error\r\n";
    const std::string c = error + "Istall /dev/parport0 or ioperm 0x378";
    EXPECT_EQ(rig.op.messages, (Texts{error + "/dev/parport0", error + "ioperm 0x378", c, c}));
    EXPECT_EQ(rig.s().port_state, "3");
    EXPECT_EQ(rig.op.diagnoses, row.diagnoses);
    Texts noted;
    for (const auto& e : events.events)
      if (e.kind == "port diagnosis") noted.push_back(e.text);
    EXPECT_EQ(noted, row.diagnoses);
  }
}

// A library that comes or goes between calls: the state and messages each
// later call ends with.
struct ComebackCase {
  const char* name;
  bool first_before, second_before;  // the first call
  bool first_after, second_after;    // the second call
  std::string state_before, state_after;
  Texts later_messages;
  const char* carrier;  // of the second call: "first", "second" or ""
};

class LptComeback : public ::testing::TestWithParam<ComebackCase> {};

TEST_P(LptComeback, NextCallTakesUpTheChange) {
  const auto& p = GetParam();
  testing::Rig rig;
  rig.first.available = p.first_before;
  rig.second.available = p.second_before;
  LPT_set(rig.c());
  ASSERT_EQ(rig.s().port_state, p.state_before);
  const auto before = rig.op.messages.size();
  rig.first.bytes.clear();
  rig.second.bytes.clear();

  rig.first.available = p.first_after;
  rig.second.available = p.second_after;
  set_pins(rig.s(), "00000011");
  LPT_set(rig.c());
  EXPECT_EQ(rig.s().port_state, p.state_after);
  EXPECT_EQ(Texts(rig.op.messages.begin() + before, rig.op.messages.end()), p.later_messages);
  const std::string carrier = p.carrier;
  EXPECT_EQ(rig.first.bytes, carrier == "first" ? Bytes{192} : Bytes{});
  EXPECT_EQ(rig.second.bytes, carrier == "second" ? Bytes{192} : Bytes{});
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, LptComeback,
    ::testing::Values(
        ComebackCase{
            "FirstReturnsWhileSecondCarries", false, true, true, true, "2", "1", {}, "first"},
        ComebackCase{
            "FirstReturnsAfterBothFailed", false, false, true, false, "3", "1", {}, "first"},
        ComebackCase{
            "SecondReturnsAfterBothFailed", false, false, false, true, "3", "2", {}, "second"},
        ComebackCase{
            "SecondGoesWhileItCarried", false, true, false, false, "2", "3", {kMessageB}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lpt, AMessageOpenedMeanwhileIsNotStacked) {
  testing::Rig rig;
  rig.first.available = false;
  rig.second.available = false;
  int nested = 0;
  // A timer event delivered while the box is open writes the port again.
  rig.op.during_message = [&] {
    if (nested++ < 3) LPT_set(rig.c());
  };
  LPT_set(rig.c());
  EXPECT_EQ(rig.op.messages, (Texts{kMessageA, kMessageB}));
  EXPECT_EQ(rig.s().port_state, "3");
  EXPECT_FALSE(rig.c().message_open);

  LPT_set(rig.c());
  EXPECT_EQ(rig.op.messages.back(), kMessageC);
  EXPECT_EQ(rig.op.messages.size(), 3u);
}

TEST(Lpt, ASwitchMadeWhileMessageAIsOpenIsNotUndone) {
  testing::Rig rig;
  rig.first.available = false;
  set_pins(rig.s(), "00100000");  // run signal high
  bool pulse_ended = false;
  rig.op.during_message = [&] {
    if (pulse_ended) return;
    pulse_ended = true;
    rig.s().pin(2) = "0";  // the end of the pulse, written meanwhile
    LPT_set(rig.c());
  };
  LPT_set(rig.c());
  EXPECT_EQ(rig.op.messages, Texts{kMessageA});
  EXPECT_EQ(rig.second.bytes.back(), 0);
  EXPECT_EQ(rig.port_byte(), 0);
  EXPECT_EQ(rig.s().port_state, "2");
}

TEST(Lpt, AFailingMessageBoxLeavesNoBoxMarkedOpen) {
  testing::Rig rig;
  rig.first.available = false;
  rig.op.during_message = [] { throw ControlError("окно сообщения"); };
  EXPECT_THROW(LPT_set(rig.c()), ControlError);
  EXPECT_FALSE(rig.c().message_open);
}

// Texts other than "0" and "1" count as the numbers they stand for.
TEST(Lpt, AnElementWrittenAsAnotherNumberCountsByItsValue) {
  const std::pair<const char*, int> cases[] = {{"2", 2},  {" 1", 1},  {"1 ", 1}, {"1,0", 1},
                                               {"01", 1}, {"0,0", 0}, {"+1", 1}, {"3", 3}};
  for (const auto& [text, byte] : cases) {
    SCOPED_TRACE(text);
    testing::Rig rig(',');
    rig.s().pin(0) = text;
    LPT_set(rig.c());
    EXPECT_EQ(rig.first.bytes, Bytes{static_cast<std::uint8_t>(byte)});
  }
}

TEST(Lpt, ARegisterThatIsNotAByteRaisesToTheCallerAndWritesNothing) {
  for (const char* bad : {"x", "", "0,5", "300", "-1", "0.5"}) {
    SCOPED_TRACE(bad);
    testing::Rig rig(',');
    rig.s().pin(0) = bad;
    EXPECT_THROW(LPT_set(rig.c()), ControlError);
    EXPECT_EQ(rig.first.calls + rig.second.calls, 0);
    EXPECT_TRUE(rig.trace.rows.empty());
    EXPECT_EQ(rig.s().port_state, "1");
  }
}

}  // namespace
}  // namespace fluvert
