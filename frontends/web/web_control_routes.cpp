// The page's command routes: POST /api/control/<command> and GET
// /api/control, which tells the page whether it may show its controls. A
// command needs the token on every address, loopback included: a page in a
// browser on the same computer is a page too.
#include <QHttpServerRequest>
#include <QHttpServerResponder>

#include "frontends/web/control_texts.h"
#include "frontends/web/messages.h"
#include "frontends/web/texts.h"
#include "frontends/web/web_control.h"
#include "frontends/web/web_server.h"

namespace fluvert::web {

namespace {

using Status_ = QHttpServerResponder::StatusCode;

void write_text(QHttpServerResponder& r, const char* text, Status_ code) {
  r.write(QByteArray(text), "text/plain; charset=utf-8", code);
}

}  // namespace

WebServer::Admission WebServer::admit_command(const QHttpServerRequest& q) {
  Admission a = admit(q, true);
  // On an address that needs the token admit has checked it already.
  if (!a.granted || o_.token_required) return a;
  // On loopback the page itself needs no token, so the page's cookie or a
  // program's header carries it; never the address, where a browser's
  // history would keep it.
  std::string presented = token_from_authorization(q.value("authorization").toStdString());
  if (presented.empty()) presented = token_from_cookie(q.value("cookie").toStdString());
  const TokenGate::Verdict v =
      gate_.check(q.remoteAddress().toString().toStdString(), presented, monotonic_ms());
  if (v.access == Access::Granted) return a;
  a.granted = false;
  a.why = control_texts::kNeedToken;
  a.refusal = v.access == Access::Missing ? Status_::Unauthorized : Status_::Forbidden;
  if (v.access == Access::Wait) {
    a.refusal = Status_::TooManyRequests;
    a.wait_ms = v.wait_ms;
    a.why = texts::kWait;
  }
  return a;
}

void WebServer::add_control_routes() {
  using Method = QHttpServerRequest::Method;
  http_.route("/api/control", Method::Get,
              [this](const QHttpServerRequest& q, QHttpServerResponder&& r) {
                const Admission a = admit_command(q);
                if (!a.granted) return refuse(std::move(r), a);
                r.write(QByteArray("{\"allowed\":true}"),
                        {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}});
              });
  http_.route("/api/control/<arg>", Method::Post,
              [this](const QString& name, const QHttpServerRequest& q, QHttpServerResponder&& r) {
                const std::string peer = q.remoteAddress().toString().toStdString();
                const Admission a = admit_command(q);
                if (!a.granted) {
                  c_.note(control_texts::kJournalRefused,
                          peer + " " + name.toStdString() + ": " + (a.why ? a.why : ""));
                  return refuse(std::move(r), a);
                }
                // A port message box runs its own event loop inside a handler; the
                // command waits for the page to send it again rather than cut in.
                if (c_.in_tick || c_.message_open) {
                  r.write(QByteArray(texts::kBusy),
                          {{"Content-Type", "text/plain; charset=utf-8"}, {"Retry-After", "1"}},
                          Status_::ServiceUnavailable);
                  return;
                }
                const ControlReply reply =
                    control_command(c_, o_.act, name.toStdString(), q.body().toStdString(), peer);
                if (reply.http_status != 200)
                  return write_text(r, reply.text.c_str(), static_cast<Status_>(reply.http_status));
                r.write(
                    QByteArray::fromStdString(last_ ? status_json(*last_, last_wall_ms_) : "{}"),
                    {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}});
              });
}

}  // namespace fluvert::web
