// Appends whole lines to the log, each with one write, so that a reader never
// sees half a sample. The file is opened for appending only: nothing in it is
// ever truncated or overwritten. A log removed or moved aside while it is
// open is made anew at its path with the next line.
#pragma once

#include <cstdio>
#include <string>

namespace fluvert {

class LogAppender {
 public:
  explicit LogAppender(std::string path) : path_(std::move(path)) {}
  ~LogAppender();
  LogAppender(const LogAppender&) = delete;
  LogAppender& operator=(const LogAppender&) = delete;

  // Returns false and fills error when the file cannot be opened or written;
  // the next call opens it again.
  bool append(const std::string& line, std::string& error);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

}  // namespace fluvert
