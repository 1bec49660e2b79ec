// The page's commands: each is one of the operator's controls of the main
// view, run through the same handler the window's control runs, as one event
// of the event thread. Plain code without Qt: the server hands in the
// command's name, its JSON body and the sender, and writes the reply.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "state/core.h"
#include "state/status.h"

namespace fluvert::web {

// Runs a handler of the core as the window runs its own (and shows the state after it).
using Act = std::function<void(const std::function<void()>&)>;

struct ControlReply {
  int http_status = 200;  // 200 done, 400 not understood, 404 no such command, 409 refused now
  std::string text;       // why, in the operator's words, when refused
};

// name: "start", "stop", "mode", "target", "threshold", "valve", "manual",
// "rate", "rate_up", "rate_down", "tick_period", "tolerance". body: the command's JSON
// object (see the table in web_control.cpp). peer: the sender's address, for
// the journal, which notes every command, refused or done.
ControlReply control_command(Core& c, const Act& act, const std::string& name,
                             const std::string& body, const std::string& peer);

// The controls as the page shows them, in the status message's "controls".
nlohmann::json controls_json(const OperatorControls& o);

// What a start runs with, as the page's confirmation shows it and hands back.
nlohmann::json start_settings_json(const Status& s);

}  // namespace fluvert::web
