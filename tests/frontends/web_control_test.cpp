// The page's commands on the core: each runs the handler of its control in
// the window, as one event; a command that cannot be carried out changes
// nothing and says why; the journal notes every one with its sender.
#include "frontends/web/web_control.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "control/mode.h"
#include "control/start_button.h"
#include "frontends/web/control_texts.h"
#include "port/start_stop.h"
#include "port/valve_commands.h"
#include "settings/load.h"
#include "settings/settings_file.h"
#include "state/publish.h"
#include "tests/support/fakes.h"

namespace fluvert::web {
namespace {

using nlohmann::json;

// Sends the page's commands to a core in a temporary directory and checks the reply, the state of
// the window's controls, the journal and the settings file. A command goes through
// control_command, which hands the matching handler to act; act counts the call and runs the
// handler through run_event, so events_run tells whether a command reached the window at all. One
// table holds commands that must succeed, another those that must be refused with nothing changed.
// The last tests cover sequences: starting with a confirmation, repeating a request, and reading
// the controls back as JSON.
struct ControlRig : testing::Rig {
  ControlRig() {
    core->events = &events;
    s().LogPath(1) = dir.file("keeper.log");
    // The bars apply once the settings are loaded, as after the program's start.
    apply_settings(c());
    load_settings(c());
  }
  ControlReply send(const std::string& name, const std::string& body) {
    return control_command(c(), act, name, body, "192.0.2.7");
  }
  std::string saved() const { return testing::read_file(dir.file("mytunes.log")); }
  testing::RecordingEvents events;
  int events_run = 0;
  Act act = [this](const std::function<void()>& h) {
    ++events_run;
    run_event(c(), h);
  };
};

// Builds the same JSON the page is given to confirm a start, from the state at the moment of the
// call. Its age matters: a start is refused once the settings no longer match it.
json confirmation(Core& c) { return start_settings_json(make_status(c)); }

struct Done {
  const char* name;
  const char* command;
  std::string body;
  // Looks at the state after the command and returns true if the handler's effect is there.
  std::function<bool(const ControlState&)> effect;
  bool in_pwm = false;  // the manual rate is PWM take-off's
};

class Commands : public ::testing::TestWithParam<Done> {};

// The click on SHIM comes before the command and does not go through act, so the count of one
// event belongs to the command alone.
TEST_P(Commands, RunTheWindowsHandlerAsOneEvent) {
  const Done& d = GetParam();
  ControlRig rig;
  if (d.in_pwm) SHIM_click(rig.c());
  const ControlReply r = rig.send(d.command, d.body);
  EXPECT_EQ(r.http_status, 200) << r.text;
  EXPECT_TRUE(d.effect(rig.s()));
  EXPECT_EQ(rig.events_run, 1);
  ASSERT_FALSE(rig.events.events.empty());
  // The command is noted before what its handler notes.
  bool found = false;
  for (const auto& e : rig.events.events)
    if (e.kind == control_texts::kJournalKind) {
      found = true;
      EXPECT_TRUE(e.text.starts_with(std::string("192.0.2.7 ") + d.command)) << e.text;
      break;
    }
  EXPECT_TRUE(found);
}

// Values travel in tenths of a degree: a threshold of 785 is shown as "78.5" and a tolerance of 5
// as "0.5". Manual rate and tolerance need PWM take-off first, hence the trailing true in their
// rows. RateDown sends an empty body where RateUp sends "{}": a command without arguments has to
// be accepted with either.
INSTANTIATE_TEST_SUITE_P(
    Web, Commands,
    ::testing::Values(
        Done{"Steam", "mode", R"({"mode":"steam"})",
             [](const ControlState& s) { return s.par && !s.liquid && !s.SHIM; }},
        Done{"Pwm", "mode", R"({"mode":"pwm"})", [](const ControlState& s) { return s.SHIM; }},
        Done{"Packing", "target", R"({"target":"packing"})",
             [](const ControlState& s) { return s.opstop(2) && !s.opstop(3); }},
        Done{"Threshold", "threshold", R"({"row":2,"value":785})",
             [](const ControlState& s) { return s.V(2).value() == 785 && s.T2(2).text == "78.5"; }},
        Done{"ValveOpen", "valve", R"({"command":"open"})",
             [](const ControlState& s) { return s.Start && !s.Auto; }},
        Done{"ValveClosed", "valve", R"({"command":"closed"})",
             [](const ControlState& s) { return s.stp && !s.Auto; }},
        Done{
            "ManualOn", "manual", R"({"on":true})",
            [](const ControlState& s) { return s.manual_otb_Ch.checked() && s.manual_otb.enabled; },
            true},
        Done{"RateUpLowersTheLift", "rate_up", "{}",
             [](const ControlState& s) { return s.Timer6.enabled(); }},
        Done{"RateDownRaisesTheLift", "rate_down", "",
             [](const ControlState& s) { return s.Timer5.enabled(); }},
        Done{"TickPeriod", "tick_period", R"({"value":5})",
             [](const ControlState& s) {
               // The period is given in seconds and the timer counts milliseconds, so 5 must
               // become 5000.
               return s.Interval.value() == 5 && s.Timer1.interval() == 5000;
             }},
        Done{"Tolerance", "tolerance", R"({"value":5})",
             [](const ControlState& s) { return s.dopusk.value() == 5 && s.dopusk1.text == "0.5"; },
             true},
        Done{"Stop", "stop", "{}",
             [](const ControlState& s) { return s.stop_reason == kStoppedByUser; }}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refused {
  const char* name;
  const char* command;
  std::string body;
  int http_status;
  const char* text;
  // Brings the rig into the state that causes the refusal; left null where a fresh rig refuses by
  // itself.
  std::function<void(ControlRig&)> before = nullptr;
};

class Refusals : public ::testing::TestWithParam<Refused> {};

// The state, the file and the journal are recorded after the row's preparation has run, so what
// the preparation changed is not blamed on the command. A refusal must then leave no trace but a
// single journal entry of the refused kind, beginning with the sender.
TEST_P(Refusals, ChangeNothingAndSayWhy) {
  const Refused& k = GetParam();
  ControlRig rig;
  if (k.before) k.before(rig);
  const std::string file = rig.saved();
  const Status before = make_status(rig.c());
  // Preparation such as a start may write to the journal; clearing it lets the test ask for
  // exactly one entry afterwards.
  rig.events.events.clear();
  const ControlReply r = rig.send(k.command, k.body);
  EXPECT_EQ(r.http_status, k.http_status);
  EXPECT_EQ(r.text, k.text);
  // Zero means the refusal was decided before any handler was handed to act, not undone after it
  // ran.
  EXPECT_EQ(rig.events_run, 0);
  EXPECT_EQ(rig.saved(), file);
  const Status after = make_status(rig.c());
  EXPECT_EQ(start_settings_json(after), start_settings_json(before));
  EXPECT_EQ(after.controls.valve_command, before.controls.valve_command);
  EXPECT_EQ(after.running, before.running);
  ASSERT_EQ(rig.events.events.size(), 1u);
  EXPECT_EQ(rig.events.events[0].kind, control_texts::kJournalRefused);
  EXPECT_TRUE(rig.events.events[0].text.starts_with("192.0.2.7 ")) << rig.events.events[0].text;
}

const auto kRunning = [](ControlRig& rig) { Start_sys_button_click(rig.c()); };
// A relay board that has not carried a byte yet: it may be the column's only
// actuator, so a start is for someone at the column.
struct UnprovenRelay : Output {
  std::string output_name() const override { return "Реле Modbus"; }
  void write(std::uint8_t) override {}
  // This answer is what makes a start from the page end in 409 with the text kOutputsUnproven.
  bool never_carried() const override { return true; }
};
const auto kUnprovenRelay = [](ControlRig& rig) {
  // Static because the core is given a pointer: the relay has to outlast this call, which a local
  // object would not.
  static UnprovenRelay relay;
  rig.c().add_output(&relay);
};
// With both menu flags off, the mode and valve commands answer 409 although their bodies are
// valid.
const auto kGreyMenus = [](ControlRig& rig) {
  rig.s().Tune_enabled = rig.s().Work_enabled = false;
};

// The rows also fix the order of the checks. Outside PWM a tolerance of 1001 gives 400 but 5 gives
// 409, so the value is judged before the greyed control. An empty confirmation gives kRunning
// during a run and kOutputsUnproven with the relay, so both come before the comparison with the
// current settings. The oversized body is 5000 spaces and "{}", which would parse as an empty
// object, so its length alone earns kBadBody. The threshold rows 199 and 1001 lie one step outside
// the bars of 200 and 1000.
INSTANTIATE_TEST_SUITE_P(
    Web, Refusals,
    ::testing::Values(
        Refused{"Unknown", "format_disk", "{}", 404, control_texts::kUnknown},
        Refused{"NotJson", "mode", "mode=pwm", 400, control_texts::kBadBody},
        Refused{"NotAnObject", "mode", "[1]", 400, control_texts::kBadBody},
        Refused{"Oversized", "mode", std::string(5000, ' ') + "{}", 400, control_texts::kBadBody},
        Refused{"UnknownMode", "mode", R"({"mode":"vodka"})", 400, control_texts::kBadValue},
        Refused{"UnknownTarget", "target", R"({"target":4})", 400, control_texts::kBadValue},
        Refused{"RowZero", "threshold", R"({"row":0,"value":500})", 400, control_texts::kBadValue},
        Refused{"RowSix", "threshold", R"({"row":6,"value":500})", 400, control_texts::kBadValue},
        Refused{"BelowTheBar", "threshold", R"({"row":1,"value":199})", 400,
                control_texts::kBadValue},
        Refused{"AboveTheBar", "threshold", R"({"row":1,"value":1001})", 400,
                control_texts::kBadValue},
        Refused{"NotWhole", "threshold", R"({"row":1,"value":780.5})", 400,
                control_texts::kBadValue},
        Refused{"TextValue", "threshold", R"({"row":1,"value":"780"})", 400,
                control_texts::kBadValue},
        Refused{"GreyedThreshold", "threshold", R"({"row":3,"value":900})", 409,
                control_texts::kGreyed, [](ControlRig& rig) { rig.s().V(3).enabled = false; }},
        Refused{"TickOfNought", "tick_period", R"({"value":0})", 400, control_texts::kBadValue},
        Refused{"TickOverAMinute", "tick_period", R"({"value":61})", 400, control_texts::kBadValue},
        Refused{"ToleranceOver100Degrees", "tolerance", R"({"value":1001})", 400,
                control_texts::kBadValue},
        Refused{"ToleranceOutsidePwm", "tolerance", R"({"value":5})", 409, control_texts::kGreyed},
        Refused{"RateOver100", "rate", R"({"value":101})", 400, control_texts::kBadValue},
        Refused{"RateWhileManualIsOff", "rate", R"({"value":50})", 409, control_texts::kGreyed},
        Refused{"ManualNotBoolean", "manual", R"({"on":1})", 400, control_texts::kBadValue},
        Refused{"ManualOutsidePwm", "manual", R"({"on":true})", 409, control_texts::kGreyed},
        Refused{"RateUpOutsideAutomatic", "rate_up", "{}", 409, control_texts::kGreyed,
                [](ControlRig& rig) { Start_click(rig.c()); }},
        Refused{"ModeUnderAPathPanel", "mode", R"({"mode":"pwm"})", 409, control_texts::kGreyed,
                kGreyMenus},
        Refused{"ValveUnderAPathPanel", "valve", R"({"command":"open"})", 409,
                control_texts::kGreyed, kGreyMenus},
        Refused{"StartWithoutConfirmation", "start", "{}", 400, control_texts::kBadValue},
        Refused{"StartConfirmedOtherwise", "start",
                R"({"confirm":{"mode":"pwm","target":"both","thresholds":[880,770,880,880,880]}})",
                409, control_texts::kChanged},
        Refused{"StartWhileRunning", "start", R"({"confirm":{}})", 409, control_texts::kRunning,
                kRunning},
        Refused{"StartWithAnUnprovenRelay", "start", R"({"confirm":{}})", 409,
                control_texts::kOutputsUnproven, kUnprovenRelay}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebControl, AStartRunsWithWhatThePageShowedAndNoOtherChange) {
  ControlRig rig;
  ASSERT_EQ(rig.send("threshold", R"({"row":2,"value":785})").http_status, 200);
  const json shown = confirmation(rig.c());
  // The array counts from zero, so row 2 is at index 1.
  EXPECT_EQ(shown["thresholds"][1], 785);
  const ControlReply r = rig.send("start", json{{"confirm", shown}}.dump());
  EXPECT_EQ(r.http_status, 200) << r.text;
  EXPECT_TRUE(rig.s().Timer1.enabled());
  EXPECT_EQ(rig.s().V(2).value(), 785);
  // Another phone moved a threshold after this one showed its confirmation.
  rig.send("stop", "{}");
  // Taken after the stop and before the threshold moves. A start during a run is also answered
  // with 409, so without the stop the refusal below would not show that the old confirmation
  // caused it.
  const json old = confirmation(rig.c());
  rig.send("threshold", R"({"row":1,"value":800})");
  EXPECT_EQ(rig.send("start", json{{"confirm", old}}.dump()).http_status, 409);
  // Timer1 was on after the accepted start; staying off here shows that the refused one began no
  // run.
  EXPECT_FALSE(rig.s().Timer1.enabled());
}

// Two phones that both ask for the manual rate leave it on.
TEST(WebControl, ManualAskedTwiceStaysAsAsked) {
  // The command carries the wanted state, not a toggle: if each request flipped the box, the
  // second would undo the first. PWM comes first because manual is greyed outside it, and the rate
  // is sent while manual is on because it is refused otherwise.
  ControlRig rig;
  rig.send("mode", R"({"mode":"pwm"})");
  for (int i = 0; i < 2; ++i) rig.send("manual", R"({"on":true})");
  EXPECT_TRUE(rig.s().manual_otb_Ch.checked());
  EXPECT_EQ(rig.send("rate", R"({"value":40})").http_status, 200);
  EXPECT_EQ(rig.s().manual_otb.value(), 40);
  EXPECT_EQ(rig.s().manual_otb_1.text, "40");
  for (int i = 0; i < 2; ++i) rig.send("manual", R"({"on":false})");
  EXPECT_FALSE(rig.s().manual_otb_Ch.checked());
  // Switching manual off must grey the rate control as well as clear the box.
  EXPECT_FALSE(rig.s().manual_otb.enabled);
}

TEST(WebControl, TheControlsAreInTheSnapshot) {
  ControlRig rig;
  rig.send("valve", R"({"command":"closed"})");
  rig.send("tick_period", R"({"value":7})");
  const json j = controls_json(make_status(rig.c()).controls);
  EXPECT_EQ(j["valve_command"], "closed");
  EXPECT_EQ(j["tick_period"]["value"], 7);
  EXPECT_EQ(j["thresholds"].size(), 5u);
  // The bars are in tenths, so 200 to 1000 means 20.0 to 100.0 degrees; the refusals of 199 and
  // 1001 test the same limits.
  EXPECT_EQ(j["thresholds"][0]["min"], 200);
  EXPECT_EQ(j["thresholds"][0]["max"], 1000);
}

}  // namespace
}  // namespace fluvert::web
