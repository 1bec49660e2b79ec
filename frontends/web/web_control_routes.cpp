// The page's command routes: POST /api/control/<command> and GET
// /api/control, which tells the page whether it may show its controls. Both
// are command routes of the table: a command needs the token on every
// address, loopback included (a page in a browser on the same computer is a
// page too), and the page's own Origin.
#include <memory>
#include <string>

#include "frontends/web/control_texts.h"
#include "frontends/web/texts.h"
#include "frontends/web/web_control.h"
#include "frontends/web/web_server.h"

namespace fluvert::web {

namespace {

constexpr std::string_view kCommandPrefix = "/api/control/";

Reply json_reply(std::string body) {
  Reply r;
  r.content_type = "application/json";
  r.body = std::move(body);
  return r;
}

Reply text_reply(int status, std::string text) {
  Reply r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = std::move(text);
  return r;
}

}  // namespace

void WebServer::add_control_routes() {
  add_route({"GET", "/api/control", Check::Command, [](const Call&, const Respond& respond) {
               respond(json_reply("{\"allowed\":true}"));
             }});
  Route command{"POST", std::string(kCommandPrefix), Check::Command,
                [this](const Call& call, const Respond& respond) {
                  const std::string name = call.head.path.substr(kCommandPrefix.size());
                  auto reply = std::make_shared<ControlReply>();
                  auto busy = std::make_shared<bool>(false);
                  on_core(
                      [this, call, name, reply, busy] {
                        // A port message box runs its own event loop inside a
                        // handler; the command waits for the page to send it
                        // again rather than cut in.
                        if (c_.in_tick || c_.message_open) {
                          *busy = true;
                          return;
                        }
                        *reply = control_command(c_, o_.act, name, call.body, call.peer);
                      },
                      [this, reply, busy, respond] {
                        if (*busy) {
                          Reply r = text_reply(503, texts::kBusy);
                          r.headers.emplace_back("Retry-After", "1");
                          return respond(std::move(r));
                        }
                        if (reply->http_status != 200)
                          return respond(text_reply(reply->http_status, reply->text));
                        // The snapshot after the command, which the page shows at once.
                        respond(json_reply(latest_status_json()));
                      });
                }};
  command.prefix = true;
  // A command the check refused is journaled with its sender, as one refused
  // by the command itself.
  command.refused = [this](const Call& call, const Reply& answer) {
    // An answer under /api/ is its refusal in the page's words.
    const std::string line =
        call.peer + " " + call.head.path.substr(kCommandPrefix.size()) + ": " + answer.body;
    on_core([this, line] { c_.note(control_texts::kJournalRefused, line); }, [] {});
  };
  add_route(std::move(command));
}

}  // namespace fluvert::web
