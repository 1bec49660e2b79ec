// The GPIO output on a fake of the four libgpiod calls: which line follows
// which pin at which level, and what the operator reads when a line fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "outputs/gpio_output.h"
#include "outputs/output_config.h"
#include "outputs/texts.h"
#include "state/errors.h"

namespace fluvert::testing {
namespace {

using namespace outputs;

// One chip, "gpiochip0", with lines 0..39. Handles are the addresses of
// entries of its own tables; a line can be held by another program.
class FakeGpio : public GpioCalls {
 public:
  GpioChip* chip_open_by_name(const char* name) override {
    if (std::string(name) != "gpiochip0") return fail<GpioChip>(ENOENT);
    ++opened;
    return reinterpret_cast<GpioChip*>(&chip_);
  }
  GpioLine* chip_get_line(GpioChip*, unsigned offset) override {
    if (offset >= 40) return fail<GpioLine>(EINVAL);
    return reinterpret_cast<GpioLine*>(&lines_[offset]);
  }
  int line_request_output(GpioLine* line, const char* consumer, int value) override {
    const unsigned o = offset(line);
    if (held_elsewhere.count(o)) return fail_int(EBUSY);
    requests[o] = {consumer, value};
    levels[o] = value;
    return 0;
  }
  int line_set_value(GpioLine* line, int value) override {
    const unsigned o = offset(line);
    if (broken.count(o)) return fail_int(EIO);
    levels[o] = value;
    return 0;
  }
  void chip_close(GpioChip*) override {
    ++closed;
    requests.clear();
  }

  std::map<unsigned, std::pair<std::string, int>> requests;  // consumer, first level
  std::map<unsigned, int> levels;
  std::map<unsigned, bool> held_elsewhere, broken;
  int opened = 0, closed = 0;

 private:
  template <class T>
  T* fail(int e) {
    errno = e;
    return nullptr;
  }
  int fail_int(int e) {
    errno = e;
    return -1;
  }
  unsigned offset(GpioLine* l) const {
    return static_cast<unsigned>(reinterpret_cast<const int*>(l) - lines_);
  }
  int chip_ = 0;
  int lines_[40] = {};
};

GpioConfig config(const std::string& value) { return std::get<GpioConfig>(parse_output(value)); }

struct MappingCase {
  const char* name;
  const char* value;
  std::uint8_t byte;
  std::map<unsigned, int> start, levels;  // line -> level
};

class GpioMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(GpioMapping, LinesStartOffFollowTheirPinsAndEndOff) {
  const auto& p = GetParam();
  FakeGpio gpio;
  {
    GpioOutput out(config(p.value), gpio);
    EXPECT_EQ(gpio.levels, p.start) << "requested at the off level";
    for (const auto& [line, req] : gpio.requests) EXPECT_EQ(req.first, "fluvert") << line;
    out.write(p.byte);
    EXPECT_EQ(gpio.levels, p.levels);
    out.all_off_and_close();
    EXPECT_EQ(gpio.levels, p.start) << "all off at the end";
    EXPECT_EQ(gpio.closed, 1);
    out.write(0xFF);  // nothing after the end
  }
  EXPECT_EQ(gpio.levels, p.start);
  EXPECT_EQ(gpio.closed, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Output, GpioMapping,
    ::testing::Values(
        MappingCase{"EachPinItsLine",
                    "gpio:gpiochip0:10,11,12,13,14,15,16,17",
                    0b10000101,
                    {{10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 0}, {17, 0}},
                    {{10, 1}, {11, 0}, {12, 1}, {13, 0}, {14, 0}, {15, 0}, {16, 0}, {17, 1}}},
        MappingCase{"UnmappedPinsAreLeftOut",
                    "gpio:gpiochip0:-,5,-,-,-,-,-,4",
                    0xFF,
                    {{5, 0}, {4, 0}},
                    {{5, 1}, {4, 1}}},
        MappingCase{"ActiveLowInverts",
                    "gpio:gpiochip0:3,2,-,-,-,-,-,-,active-low",
                    0b01,
                    {{3, 1}, {2, 1}},
                    {{3, 0}, {2, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct StartFailure {
  const char* name;
  const char* value;
  unsigned held;  // a line another program holds
  std::string error;
};

class GpioStart : public ::testing::TestWithParam<StartFailure> {};

TEST_P(GpioStart, IsRefusedNamingTheChipOrLine) {
  FakeGpio gpio;
  gpio.held_elsewhere[GetParam().held] = true;
  try {
    GpioOutput out(config(GetParam().value), gpio);
    FAIL() << "started";
  } catch (const ControlError& e) {
    EXPECT_EQ(e.what(), GetParam().error);
  }
  EXPECT_EQ(gpio.closed, gpio.opened) << "lines already requested are given back";
  EXPECT_TRUE(gpio.requests.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Output, GpioStart,
    ::testing::Values(
        StartFailure{"NoChip", "gpio:gpiochip7:1,-,-,-,-,-,-,-", 99,
                     std::string(texts::kGpioChipMissing) + "gpiochip7: No such file or directory"},
        StartFailure{"NoLine", "gpio:gpiochip0:1,2,40,-,-,-,-,-", 99,
                     std::string(texts::kGpioLineMissing) + "gpiochip0 40: Invalid argument"},
        StartFailure{"LineHeldElsewhere", "gpio:gpiochip0:1,2,3,-,-,-,-,-", 3,
                     std::string(texts::kGpioLine) + "gpiochip0 3" + texts::kGpioLineBusy}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GpioRun, AFailingLineIsToldOnceAndItsRecoveryOnce) {
  FakeGpio gpio;
  GpioOutput out(config("gpio:gpiochip0:1,2,-,-,-,-,-,-"), gpio);
  gpio.broken[2] = true;
  out.write(0b11);
  out.write(0b10);
  EXPECT_EQ(gpio.levels[1], 0);
  EXPECT_EQ(out.take_messages(), std::vector<std::string>{std::string(texts::kGpioFailed) +
                                                          "gpiochip0 2: Input/output error"});
  gpio.broken.clear();
  out.write(0b10);  // the register is unchanged, the line tried again
  EXPECT_EQ(gpio.levels[2], 1);
  EXPECT_EQ(out.take_messages(),
            std::vector<std::string>{std::string(texts::kGpioBack) + "gpiochip0"});
  out.write(0);
  EXPECT_TRUE(out.take_messages().empty());
}

}  // namespace
}  // namespace fluvert::testing
