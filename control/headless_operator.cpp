#include "control/headless_operator.h"

#include "state/news.h"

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
  if (!c_) return;
  add_news_line(*c_, text);
  // The take-off block writes News after the port has been switched; a
  // message of the tick is put behind it again once the block is done.
  if (c_->in_tick) c_->held_news.push_back(text);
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
