#include "frontends/web/web_control.h"

#include <array>
#include <optional>
#include <variant>

#include "control/manual.h"
#include "control/mode.h"
#include "control/start_button.h"
#include "frontends/web/control_texts.h"
#include "port/start_stop.h"
#include "port/valve_commands.h"

namespace fluvert::web {

using nlohmann::json;
namespace texts = control_texts;

namespace {

// A command's body is a small object; anything larger is not one of ours.
constexpr std::size_t kMaxBodyBytes = 4096;

struct Refusal {
  int http_status;
  const char* text;
};

// What a command does once it has been understood and allowed: runs on the
// event thread as one event, like a click.
using Handler = std::function<void()>;
using Decision = std::variant<Handler, Refusal>;

std::optional<int> whole_number(const json& body, const char* key) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_number_integer()) return std::nullopt;
  const long long v = it->get<long long>();
  if (v < -1000000 || v > 1000000) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<std::string> word(const json& body, const char* key) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

const Refusal kBadValue{400, texts::kBadValue};
const Refusal kGreyed{409, texts::kGreyed};

// A bar takes what its scroll bar could be moved to: a whole value in its
// range, while it is not greyed; its change handler does the rest.
Decision move_bar(Bar& bar, const json& body) {
  const std::optional<int> v = whole_number(body, "value");
  if (!v || *v < bar.min() || *v > bar.max()) return kBadValue;
  if (!bar.enabled) return kGreyed;
  return Handler([&bar, v = *v] { bar.set(v); });
}

Decision start(Core& c, const json& body) {
  if (c.s.Timer1.enabled()) return Refusal{409, texts::kRunning};
  if (!unproven_outputs_question(c).empty()) return Refusal{409, texts::kOutputsUnproven};
  // The page showed the operator what the run will use; if another phone or
  // the window has changed it since, the operator confirms again.
  const auto confirmed = body.find("confirm");
  if (confirmed == body.end() || !confirmed->is_object()) return kBadValue;
  if (*confirmed != start_settings_json(make_status(c))) return Refusal{409, texts::kChanged};
  return Handler([&c] { Start_sys_button_click(c); });
}

Decision mode(Core& c, const json& body) {
  const std::optional<std::string> m = word(body, "mode");
  void (*click)(Core&) = !m               ? nullptr
                         : *m == "liquid" ? liquid_click
                         : *m == "steam"  ? par_click
                         : *m == "pwm"    ? SHIM_click
                                          : nullptr;
  if (!click) return kBadValue;
  if (!c.s.Tune_enabled) return kGreyed;
  return Handler([&c, click] { click(c); });
}

Decision target(Core& c, const json& body) {
  const std::optional<std::string> t = word(body, "target");
  const int item = !t ? 0 : *t == "condenser" ? 1 : *t == "packing" ? 2 : *t == "both" ? 3 : 0;
  if (item == 0) return kBadValue;
  if (!c.s.Tune_enabled) return kGreyed;
  return Handler([&c, item] { opstop_click(c, item); });
}

Decision threshold(Core& c, const json& body) {
  const std::optional<int> row = whole_number(body, "row");
  if (!row || *row < 1 || *row > 5) return kBadValue;
  return move_bar(c.s.V(*row), body);
}

Decision valve(Core& c, const json& body) {
  const std::optional<std::string> v = word(body, "command");
  void (*click)(Core&) = !v               ? nullptr
                         : *v == "open"   ? Start_click
                         : *v == "closed" ? stp_click
                         : *v == "auto"   ? Auto_click
                                          : nullptr;
  if (!click) return kBadValue;
  if (!c.s.Work_enabled) return kGreyed;
  return Handler([&c, click] { click(c); });
}

// The check box is clicked only when it is not as the command wants it, so
// that two phones that both ask for "on" do not switch it off again.
Decision manual(Core& c, const json& body) {
  const auto on = body.find("on");
  if (on == body.end() || !on->is_boolean()) return kBadValue;
  if (!c.s.manual_otb_Ch.enabled) return kGreyed;
  const bool want = on->get<bool>();
  return Handler([&c, want] {
    if (c.s.manual_otb_Ch.checked() == want) return;
    c.s.manual_otb_Ch.set(want ? 1 : 0);
    manual_otb_Ch_click(c);
  });
}

Decision button(Core& c, bool enabled, void (*click)(Core&)) {
  if (!enabled) return kGreyed;
  return Handler([&c, click] { click(c); });
}

Decision decide(Core& c, const std::string& name, const json& body) {
  if (name == "start") return start(c, body);
  if (name == "stop") return Handler([&c] { Stop_sys_button_click(c); });
  if (name == "mode") return mode(c, body);
  if (name == "target") return target(c, body);
  if (name == "threshold") return threshold(c, body);
  if (name == "valve") return valve(c, body);
  if (name == "manual") return manual(c, body);
  if (name == "rate") return move_bar(c.s.manual_otb, body);
  if (name == "rate_up") return button(c, c.s.otbor_up_button_enabled, otbor_up_button_click);
  if (name == "rate_down") return button(c, c.s.otbor_down_button_enabled, otbor_down_button_click);
  if (name == "tick_period") return move_bar(c.s.Interval, body);
  if (name == "tolerance") return move_bar(c.s.dopusk, body);
  return Refusal{404, texts::kUnknown};
}

// The journal line: who, what, with which values.
std::string journal_text(const std::string& peer, const std::string& name, const json& body) {
  std::string text = peer + " " + name;
  if (body.is_object() && !body.empty())
    text += " " + body.dump(-1, ' ', false, json::error_handler_t::replace);
  return text;
}

}  // namespace

ControlReply control_command(Core& c, const Act& act, const std::string& name,
                             const std::string& body, const std::string& peer) {
  json parsed = body.empty() ? json::object() : json();
  if (!body.empty() && body.size() <= kMaxBodyBytes) parsed = json::parse(body, nullptr, false);
  Decision d = Refusal{400, texts::kBadBody};
  if (parsed.is_object()) d = decide(c, name, parsed);
  if (const Refusal* r = std::get_if<Refusal>(&d)) {
    const std::string text = journal_text(peer, name, parsed.is_object() ? parsed : json());
    c.note(texts::kJournalRefused, text + ": " + r->text);
    return {r->http_status, r->text};
  }
  const std::string text = journal_text(peer, name, parsed);
  act([&c, &text, handler = std::get<Handler>(d)] {
    c.note(texts::kJournalKind, text);
    handler();
  });
  return {};
}

json controls_json(const OperatorControls& o) {
  // Built after every event: filled in place, nothing copied.
  const auto bar = [](const BarStatus& b) {
    json j = json::object();
    auto& m = j.get_ref<json::object_t&>();
    m.emplace("value", b.value);
    m.emplace("min", b.min);
    m.emplace("max", b.max);
    m.emplace("enabled", b.enabled);
    return j;
  };
  json thresholds = json::array();
  for (const BarStatus& b : o.thresholds) thresholds.get_ref<json::array_t&>().push_back(bar(b));
  json j = json::object();
  auto& m = j.get_ref<json::object_t&>();
  m.emplace("valve_command", o.valve_command);
  m.emplace("thresholds", std::move(thresholds));
  m.emplace("tick_period", bar(o.tick_period));
  m.emplace("tolerance", bar(o.tolerance));
  m.emplace("manual_on", o.manual_on);
  m.emplace("manual_rate", bar(o.manual_rate));
  m.emplace("pwm_rate_percent", o.pwm_rate_percent);
  m.emplace("steam_delay_ms", o.steam_delay_ms);
  m.emplace("rate_up_enabled", o.rate_up_enabled);
  m.emplace("rate_down_enabled", o.rate_down_enabled);
  m.emplace("tune_enabled", o.tune_enabled);
  m.emplace("work_enabled", o.work_enabled);
  return j;
}

json start_settings_json(const Status& s) {
  json thresholds = json::array();
  for (const BarStatus& b : s.controls.thresholds) thresholds.push_back(b.value);
  return {{"mode", takeoff_mode_name(s.mode)},
          {"target", control_target_name(s.target)},
          {"thresholds", thresholds}};
}

}  // namespace fluvert::web
