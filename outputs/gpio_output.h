// GPIO lines as an output of the pin register: each mapped data pin drives
// one line of one chip, inverted for active-low relays. The lines are
// requested once at start, as the consumer "fluvert", at the off level, which
// is what the register holds then; a write is a few ioctl calls and is made
// on the event thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "outputs/gpio_calls.h"
#include "outputs/output_config.h"
#include "outputs/relay_output.h"

namespace fluvert::outputs {

class GpioOutput : public RelayOutput {
 public:
  // Throws a ControlError naming the chip or line that cannot be had (a line
  // held by another program among them).
  GpioOutput(GpioConfig config, GpioCalls& calls);
  ~GpioOutput() override;
  GpioOutput(const GpioOutput&) = delete;
  GpioOutput& operator=(const GpioOutput&) = delete;

  std::string output_name() const override { return "GPIO " + config_.chip; }
  void write(std::uint8_t byte) override;
  std::vector<std::string> take_messages() override;
  std::string all_off_and_close() override;
  std::string standing_fault() const override { return failing_ ? failure_ : std::string(); }

 private:
  int level(bool high) const { return high != config_.active_low ? 1 : 0; }
  std::string line_name(unsigned offset) const;

  const GpioConfig config_;
  GpioCalls& calls_;
  GpioChip* chip_ = nullptr;
  std::array<GpioLine*, 8> lines_{};
  std::array<int, 8> levels_{};  // the level each line was last set to
  bool failing_ = false;
  std::string failure_;  // the message of the failure, while failing_
  std::vector<std::string> messages_;
};

}  // namespace fluvert::outputs
