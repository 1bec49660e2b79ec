/*
 * Compares each result with the state kept from the last one, so repeats produce no message.
 */
#include "logger/faults.h"

namespace fluvert::logger {

std::vector<std::string> FaultBook::update(std::size_t i, const Reading& r) {
  std::string& was = fault_[i];
  if (r.ok()) {
    if (was.empty()) return {};
    was.clear();
    return {names_[i] + ": reads again"};
  }
  // An unsaid fault is held back while no fault is on record. After a recorded fault it is
  // reported if its words differ, which is why fault texts must stay constant.
  if (was == r.fault || (r.unsaid && was.empty())) return {};
  was = r.fault;
  return {names_[i] + ": " + r.fault + "; written as 0"};
}

std::vector<std::string> FaultBook::log_written(bool ok, const std::string& error) {
  if (ok) {
    if (!log_failed_) return {};
    log_failed_ = false;
    log_error_.clear();
    return {"the log is written again"};
  }
  if (log_failed_ && error == log_error_) return {};
  log_failed_ = true;
  log_error_ = error;
  return {error + "; tried again every period"};
}

std::string column_label(int number, const std::string& name) {
  std::string label = "column " + std::to_string(number);
  if (!name.empty()) label += " (" + name + ")";
  return label;
}

}  // namespace fluvert::logger
