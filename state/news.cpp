#include "state/news.h"

#include "state/errors.h"

namespace fluvert {

void show_error(Core& c, const std::string& text) {
  c.s.News = capped_message(text);
  c.note("error", c.s.News);
}

void add_news_line(Core& c, const std::string& full_text) {
  const std::string text = capped_message(full_text);
  std::string& news = c.s.News;
  if (news.size() >= text.size() && news.compare(news.size() - text.size(), text.size(), text) == 0)
    return;
  if (!news.empty() && !news.ends_with(kCrLf)) news += kCrLf;
  news += text;
}

void add_errors(Core& c, const std::vector<std::string>& errors) {
  for (const std::string& e : errors) {
    c.note("error", capped_message(e));
    add_news_line(c, e);
  }
}

}  // namespace fluvert
