// The messages the page receives over its WebSocket, as JSON text:
//   {"type":"status", "status":{...}, "point":[...] or null, "stop":{...} or null}
//   {"type":"history", "points":[[...], ...], "stops":[...], "run_started_ms":...}
// A point is [t_ms, v1..v4, th1..th4, cooling, valve, running], null where a
// row has no value. Times are the machine's clock in ms since 1970.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/json_text.h"
#include "frontends/web/history.h"
#include "state/status.h"

namespace fluvert::web {

// What the status messages after each event seldom change, kept with their
// JSON from one message to the next: News, the longest text, and the rows,
// whose numbers cost the most to write (a reading changes once a tick).
struct StatusParts {
  json_text::KeptText news;
  std::array<json_text::KeptRow, 4> rows;
};

// wall_ms is the machine's clock at the moment the snapshot was taken. With
// kept, the parts that stayed the same are taken from it (the same bytes).
std::string status_message(const Status& s, long long wall_ms,
                           const std::optional<ChartPoint>& point,
                           const std::optional<StopMark>& stop, StatusParts* kept = nullptr);
std::string history_message(const PageHistory& h, long long wall_ms);
// The same from what for_new_page(), run_started_wall_ms() and stops() gave.
std::string history_message(const std::vector<ChartPoint>& points, long long run_started_wall_ms,
                            const std::vector<StopMark>& stops);
// For a page that fell behind and was sent nothing meanwhile: the latest
// snapshot with every point and stop it has not had ("points", "stops").
std::string catch_up_message(const Status& s, long long wall_ms,
                             const std::vector<ChartPoint>& points,
                             const std::vector<StopMark>& stops);
// The snapshot alone, as "status" above holds it.
std::string status_json(const Status& s, long long wall_ms);

// A whole text message as the server puts it on the wire: one final frame,
// unmasked, its length in the shortest of the three forms. Made once per
// message, the same bytes go to every page. The text must be UTF-8 (the
// messages above are).
std::string websocket_text_frame(std::string_view text);

}  // namespace fluvert::web
