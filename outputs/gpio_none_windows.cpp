#include <cerrno>

#include "outputs/gpio_calls.h"

namespace fluvert::outputs {

namespace {

// Windows has no GPIO lines of its own: every chip is missing, and the start
// says so for the chip the output names.
class NoGpio : public GpioCalls {
 public:
  GpioChip* chip_open_by_name(const char*) override {
    errno = ENOSYS;
    return nullptr;
  }
  GpioLine* chip_get_line(GpioChip*, unsigned) override { return nullptr; }
  int line_request_output(GpioLine*, const char*, int) override { return -1; }
  int line_set_value(GpioLine*, int) override { return -1; }
  void chip_close(GpioChip*) override {}
};

}  // namespace

GpioCalls& libgpiod_calls() {
  static NoGpio calls;
  return calls;
}

}  // namespace fluvert::outputs
