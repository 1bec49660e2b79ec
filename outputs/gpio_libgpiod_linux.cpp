#include <gpiod.h>

#include "outputs/gpio_calls.h"

namespace fluvert::outputs {

namespace {

// libgpiod's own handles, passed through under our opaque names.
gpiod_chip* chip_of(GpioChip* c) { return reinterpret_cast<gpiod_chip*>(c); }
gpiod_line* line_of(GpioLine* l) { return reinterpret_cast<gpiod_line*>(l); }

class Libgpiod : public GpioCalls {
 public:
  GpioChip* chip_open_by_name(const char* name) override {
    return reinterpret_cast<GpioChip*>(gpiod_chip_open_by_name(name));
  }
  GpioLine* chip_get_line(GpioChip* chip, unsigned offset) override {
    return reinterpret_cast<GpioLine*>(gpiod_chip_get_line(chip_of(chip), offset));
  }
  int line_request_output(GpioLine* line, const char* consumer, int value) override {
    return gpiod_line_request_output(line_of(line), consumer, value);
  }
  int line_set_value(GpioLine* line, int value) override {
    return gpiod_line_set_value(line_of(line), value);
  }
  void chip_close(GpioChip* chip) override { gpiod_chip_close(chip_of(chip)); }
};

}  // namespace

GpioCalls& libgpiod_calls() {
  static Libgpiod calls;
  return calls;
}

}  // namespace fluvert::outputs
