// The four calls of libgpiod (v1) that the GPIO output makes, and closing the
// chip, behind a small interface so that the mapping can be checked without
// a GPIO chip. Each call answers as libgpiod does: a null handle or -1 with
// errno set.
#pragma once

namespace fluvert::outputs {

struct GpioChip;
struct GpioLine;

class GpioCalls {
 public:
  virtual ~GpioCalls() = default;
  virtual GpioChip* chip_open_by_name(const char* name) = 0;
  virtual GpioLine* chip_get_line(GpioChip* chip, unsigned offset) = 0;
  virtual int line_request_output(GpioLine* line, const char* consumer, int value) = 0;
  virtual int line_set_value(GpioLine* line, int value) = 0;
  // Releases every line requested on the chip.
  virtual void chip_close(GpioChip* chip) = 0;
};

// The calls of the system's libgpiod.
GpioCalls& libgpiod_calls();

}  // namespace fluvert::outputs
