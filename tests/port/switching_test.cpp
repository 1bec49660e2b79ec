#include "port/switching.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fakes.h"

namespace fluvert {
namespace {

using testing::pin_text;
using Event = testing::RecordingEvents::Event;

void check(Marks<8>& role, const std::vector<int>& items) {
  for (int i : items) role(i) = true;
}

int register_byte(const ControlState& s) {
  int b = 0;
  for (int k = 0; k <= 7; ++k) b |= (s.pin(k) == "1") << k;
  return b;
}

struct ValvePinCase {
  const char* name;
  std::vector<int> ps, pf;
  const char* before;  // register before the call
  const char* after_vkl;
  const char* after_otkl;
};

class ValvePins : public ::testing::TestWithParam<ValvePinCase> {};

TEST_P(ValvePins, RaiseOneRoleLowerTheOtherAndWriteOnce) {
  const auto& p = GetParam();
  for (void (*proc)(Core&) : {vkl, otkl}) {
    testing::Rig rig;
    auto& s = rig.s();
    check(s.ps, p.ps);
    check(s.pf, p.pf);
    for (int k = 0; k <= 7; ++k) s.pin(k) = std::string(1, p.before[k]);
    proc(rig.c());
    const bool open = proc == vkl;
    EXPECT_EQ(pin_text(s), open ? p.after_vkl : p.after_otkl) << (open ? "vkl" : "otkl");
    ASSERT_EQ(rig.trace.rows.size(), 1u);
    EXPECT_EQ(rig.port_byte(), register_byte(s));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Switching, ValvePins,
    ::testing::Values(
        ValvePinCase{"OpenPinBelowClosePin", {3}, {4}, "00000000", "00100000", "00010000"},
        ValvePinCase{"OpenPinAboveClosePin", {6}, {2}, "00000000", "00000100", "01000000"},
        // One connector pin in both roles: lowering comes last for it, both ways.
        ValvePinCase{"SamePinInBothRoles", {4}, {4}, "00010000", "00000000", "00000000"},
        ValvePinCase{"NoPinAssigned", {}, {}, "10000001", "10000001", "10000001"}),
    [](const auto& info) { return info.param.name; });

TEST(Switching, ValveStateCaptionAndColour) {
  testing::Rig rig;
  auto& s = rig.s();
  vkl(rig.c());
  EXPECT_EQ(s.caption, "СТАРТ");
  EXPECT_EQ(s.Klapan_status, "1");
  EXPECT_EQ(s.News_back, kNewsOpenBack);
  otkl(rig.c());
  EXPECT_EQ(s.caption, "СТОП");
  EXPECT_EQ(s.Klapan_status, "0");
  EXPECT_EQ(s.News_back, kNewsClosedBack);
}

struct NewsCase {
  const char* name;
  bool liquid, par, SHIM, Auto;
  bool open;
  const char* expected;
};

class ValveNews : public ::testing::TestWithParam<NewsCase> {};

TEST_P(ValveNews, AppendedReplacedOrLeftAlone) {
  const auto& p = GetParam();
  testing::Rig rig;
  auto& s = rig.s();
  s.liquid = p.liquid;
  s.par = p.par;
  s.SHIM = p.SHIM;
  s.Auto = p.Auto;
  s.News = "Дефлегматор в норме\r\n";
  (p.open ? vkl : otkl)(rig.c());
  EXPECT_EQ(s.News, p.expected);
  EXPECT_EQ(s.News_back, p.open ? kNewsOpenBack : kNewsClosedBack);
}

INSTANTIATE_TEST_SUITE_P(Switching, ValveNews,
                         ::testing::Values(NewsCase{"LiquidAutoAppends", true, false, false, true,
                                                    false, "Дефлегматор в норме\r\nКлапан закрыт"},
                                           NewsCase{"LiquidManualAppends", true, false, false,
                                                    false, true,
                                                    "Дефлегматор в норме\r\nКлапан открыт"},
                                           NewsCase{"SteamAutoReplaces", false, true, false, true,
                                                    true, "Клапан открыт"},
                                           NewsCase{"SteamManualAppends", false, true, false, false,
                                                    false, "Дефлегматор в норме\r\nКлапан закрыт"},
                                           NewsCase{"PwmLeavesNewsAlone", false, false, true, true,
                                                    true, "Дефлегматор в норме\r\n"}),
                         [](const auto& info) { return info.param.name; });

TEST(Switching, CoilPinWrittenOnEveryCallNotedOnlyOnChange) {
  testing::Rig rig;
  testing::RecordingEvents events;
  rig.c().events = &events;
  auto& s = rig.s();
  s.zm(4) = true;
  for (void (*proc)(Core&) : {vkl2, vkl2, otkl2, otkl2}) proc(rig.c());
  EXPECT_EQ(rig.trace.rows,
            (std::vector<testing::RecordingTrace::Row>{{0, 8}, {0, 8}, {0, 0}, {0, 0}}));
  EXPECT_EQ(events.kinds(), (std::vector<std::string>{"coil cooling on", "coil cooling off"}));
}

TEST(Switching, CoilWithoutPinChangesNothingButWrites) {
  testing::Rig rig;
  testing::RecordingEvents events;
  rig.c().events = &events;
  rig.s().pin(7) = "1";
  vkl2(rig.c());
  otkl2(rig.c());
  EXPECT_EQ(pin_text(rig.s()), "00000001");
  EXPECT_EQ(rig.trace.rows.size(), 2u);
  EXPECT_TRUE(events.events.empty());
}

TEST(Switching, ValveNotedWhenItsStateChanges) {
  testing::Rig rig;
  testing::RecordingEvents events;
  rig.c().events = &events;
  for (void (*proc)(Core&) : {otkl, otkl, vkl, vkl, otkl}) proc(rig.c());
  EXPECT_EQ(events.events, (std::vector<Event>{{"valve close", "Клапан закрыт"},
                                               {"valve open", "Клапан открыт"},
                                               {"valve close", "Клапан закрыт"}}));
}

struct PulseEndCase {
  const char* name;
  std::vector<int> puls;
  const char* after;
};

class PulseEnd : public ::testing::TestWithParam<PulseEndCase> {};

TEST_P(PulseEnd, LowersTheRunSignalStopsItselfAndWrites) {
  const auto& p = GetParam();
  testing::Rig rig;
  auto& s = rig.s();
  check(s.puls, p.puls);
  for (auto& pin : s.pin) pin = "1";
  s.Timer7.set_interval(1000);
  s.Timer7.set_enabled(true);
  rig.clock.advance(1000);
  EXPECT_EQ(pin_text(s), p.after);
  EXPECT_FALSE(s.Timer7.enabled());
  ASSERT_EQ(rig.trace.rows.size(), 1u);
  EXPECT_EQ(rig.trace.rows[0].ms, 1000);
  rig.clock.advance(5000);
  EXPECT_EQ(rig.trace.rows.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Switching, PulseEnd,
                         ::testing::Values(PulseEndCase{"RunSignalPin", {3}, "11011111"},
                                           PulseEndCase{"NoRunSignalPin", {}, "11111111"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace fluvert
