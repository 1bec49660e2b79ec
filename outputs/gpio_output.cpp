#include "outputs/gpio_output.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "outputs/texts.h"
#include "state/errors.h"

namespace fluvert::outputs {

namespace {

const char* const kConsumer = "fluvert";

std::string error_text() { return std::strerror(errno); }

}  // namespace

std::string GpioOutput::line_name(unsigned offset) const {
  return config_.chip + " " + std::to_string(offset);
}

GpioOutput::GpioOutput(GpioConfig config, GpioCalls& calls)
    : config_(std::move(config)), calls_(calls) {
  chip_ = calls_.chip_open_by_name(config_.chip.c_str());
  if (!chip_) throw ControlError(texts::kGpioChipMissing + config_.chip + ": " + error_text());
  for (std::size_t k = 0; k < 8; ++k) {
    if (!config_.lines[k]) continue;
    const unsigned offset = *config_.lines[k];
    std::string failure;
    GpioLine* line = calls_.chip_get_line(chip_, offset);
    if (!line) {
      failure = texts::kGpioLineMissing + line_name(offset) + ": " + error_text();
    } else if (calls_.line_request_output(line, kConsumer, level(false)) != 0) {
      failure = errno == EBUSY ? texts::kGpioLine + line_name(offset) + texts::kGpioLineBusy
                               : texts::kGpioLineRefused + line_name(offset) + ": " + error_text();
    }
    if (!failure.empty()) {
      calls_.chip_close(chip_);  // gives back the lines already requested
      chip_ = nullptr;
      throw ControlError(failure);
    }
    lines_[k] = line;
    levels_[k] = level(false);
  }
}

GpioOutput::~GpioOutput() { all_off_and_close(); }

void GpioOutput::write(std::uint8_t byte) {
  if (!chip_) return;
  std::string failure;
  for (std::size_t k = 0; k < 8; ++k) {
    if (!lines_[k]) continue;
    const int want = level((byte >> k) & 1);
    if (want == levels_[k]) continue;
    if (calls_.line_set_value(lines_[k], want) != 0) {
      // Left unchanged in levels_, so the next write tries the line again.
      if (failure.empty()) failure = line_name(*config_.lines[k]) + ": " + error_text();
      continue;
    }
    levels_[k] = want;
  }
  // Told once, until every line has followed the register again.
  const bool failed = !failure.empty();
  if (failed == failing_) return;
  failing_ = failed;
  failure_ = failed ? texts::kGpioFailed + failure : std::string();
  messages_.push_back(failed ? failure_ : texts::kGpioBack + config_.chip);
}

std::vector<std::string> GpioOutput::take_messages() { return std::exchange(messages_, {}); }

std::string GpioOutput::all_off_and_close() {
  if (!chip_) return {};
  write(0);
  calls_.chip_close(chip_);
  chip_ = nullptr;
  return failing_ ? failure_.substr(std::string(texts::kGpioFailed).size()) : std::string();
}

}  // namespace fluvert::outputs
