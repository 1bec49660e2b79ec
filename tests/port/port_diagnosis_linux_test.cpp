#include <gtest/gtest.h>

#include <string>

#include "tests/support/fakes.h"

#ifdef __linux__
#include <cerrno>

#include "port/port_diagnosis_linux.h"
#include "port/port_ppdev_linux.h"
#endif

namespace fluvert {
namespace {

#ifdef __linux__

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Each cause names what mends it in Linux terms.
TEST(PortDiagnosis, EachCauseNamesItsRemedy) {
  const std::string dev = "/dev/parport0";
  const struct {
    const char* name;
    std::string text;
    const char* remedy;
  } rows[] = {
      {"no device", ppdev_diagnosis(dev, PpdevStep::Open, ENOENT), "modprobe parport_pc ppdev"},
      {"no access", ppdev_diagnosis(dev, PpdevStep::Open, EACCES), "группу lp"},
      {"no port behind the device", ppdev_diagnosis(dev, PpdevStep::Open, ENXIO), "parport_pc"},
      {"not claimed", ppdev_diagnosis(dev, PpdevStep::Claim, EBUSY), "не удалось занять"},
      {"direct I/O refused", direct_io_diagnosis(EPERM), "CAP_SYS_RAWIO"},
      {"no port I/O on this processor", direct_io_diagnosis(0), "x86"},
  };
  for (const auto& row : rows)
    EXPECT_TRUE(has(row.text, row.remedy)) << row.name << ": " << row.text;
}

// The real ppdev writer on devices that are not there or are no port.
TEST(PortDiagnosis, ThePpdevWriterTellsWhatStoppedIt) {
  testing::TempDir dir;
  testing::write_file(dir.file("plain-file"), "");
  const struct {
    std::string device;
    const char* remedy;
  } rows[] = {
      {dir.file("parport0"), "modprobe parport_pc ppdev"},
      {dir.file("plain-file"), "не удалось занять"},
  };
  for (const auto& row : rows) {
    PpdevPortWriter writer(row.device);
    EXPECT_FALSE(writer.write(888, 1));
    EXPECT_TRUE(has(writer.diagnosis(), row.remedy)) << writer.diagnosis();
    EXPECT_TRUE(has(writer.diagnosis(), row.device.c_str())) << writer.diagnosis();
  }
}

#endif

}  // namespace
}  // namespace fluvert
