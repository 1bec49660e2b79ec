#include "control/headless_operator.h"

#include <exception>

#include "state/news.h"
#include "state/publish.h"

namespace fluvert {

namespace {

// The messages use CR LF between their lines, as News does; a log reads lines.
std::string plain_lines(std::string text) {
  for (std::size_t at = 0; (at = text.find(kCrLf, at)) != std::string::npos;)
    text.replace(at, 2, "\n");
  return text;
}

}  // namespace

void HeadlessOperator::message(const std::string& text) {
  write_err(text);
  // The take-off block and a stop write News after the port has been
  // switched; a message put there at once would be overwritten.
  pending_.push_back(text);
}

void HeadlessOperator::end_of_event() {
  if (c_)
    for (const std::string& text : pending_) add_news_line(*c_, text);
  pending_.clear();
}

void run_headless_event(Core& c, HeadlessOperator& op, const std::function<void()>& handler) {
  run_event(c, [&c, &op, &handler] {
    // An error that ends the handler replaces News, as run_event would
    // show it; the messages go behind it.
    try {
      handler();
    } catch (const std::exception& e) {
      show_error(c, e.what());
    }
    op.end_of_event();
  });
}

void HeadlessOperator::diagnose(const std::string& text) { err_ << plain_lines(text) << "\n"; }

void HeadlessOperator::write_err(const std::string& text) {
  const long long now = c_ ? c_->now_ms() : 0;
  // A port that fails fails on every write, several times a tick: the log of
  // the service gets the message once a minute with the count in between.
  if (text == last_text_ && now - last_written_ms_ < kRepeatQuietMs) {
    ++repeats_;
    return;
  }
  err_ << plain_lines(text) << "\n";
  if (text == last_text_ && repeats_ > 0)
    err_ << "(the same message " << repeats_ << " more times in the last "
         << (now - last_written_ms_) / 1000 << " s)\n";
  err_.flush();
  last_text_ = text;
  last_written_ms_ = now;
  repeats_ = 0;
}

}  // namespace fluvert
