// A settings file that does not have exactly 110 lines cannot be told apart
// from one whose lines have shifted: a deleted line moves every later value
// into the wrong field. Such a file is not taken; it is first copied aside, so
// that the next apply, which rewrites the file from the fields, cannot
// overwrite the operator's only copy of it.
#pragma once

#include <string>
#include <vector>

#include "state/core.h"

namespace fluvert {

// Copies the file's bytes to "<file>.refused-YYYYMMDD-HHMMSS" beside it,
// unless a copy with the same bytes is there already (one copy per change of
// the file, however often it is met), and returns the report lines: how
// many lines the file has, that nothing was taken, and the copy's name.
std::vector<std::string> refuse_settings_file(Core& c, const std::string& bytes,
                                              std::size_t line_count);

// "1 строка", "3 строки", "109 строк".
std::string line_count_text(std::size_t n);

}  // namespace fluvert
