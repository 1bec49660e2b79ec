// Errors shown to the operator in News: the tick's trap puts its error in
// place of the text, later ones go on lines of their own behind it.
#pragma once

#include <string>
#include <vector>

#include "state/core.h"

namespace fluvert {

// Replaces the News text with the error and notes it in the journal.
void show_error(Core& c, const std::string& text);
// Adds the text on a line of its own behind what News shows, unless News
// already ends with it, so that a later error does not hide an earlier one.
void add_news_line(Core& c, const std::string& text);
// Adds each error behind News and notes it in the journal.
void add_errors(Core& c, const std::vector<std::string>& errors);

}  // namespace fluvert
