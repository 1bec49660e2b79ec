#include "port/port_diagnosis_linux.h"

#include <cerrno>
#include <system_error>

namespace fluvert {

namespace {

std::string reason(int err) { return std::generic_category().message(err); }

}  // namespace

std::string ppdev_diagnosis(const std::string& device, PpdevStep step, int err) {
  if (step == PpdevStep::Open && err == ENOENT)
    return "Нет " + device +
           ": загрузите модули ядра parport_pc и ppdev (sudo modprobe parport_pc ppdev); "
           "если и после этого его нет, у компьютера нет параллельного порта.";
  if (step == PpdevStep::Open && (err == EACCES || err == EPERM))
    return "Нет доступа к " + device +
           ": добавьте пользователя в группу lp (sudo usermod -aG lp $USER) и войдите в систему "
           "заново.";
  if (step == PpdevStep::Open && (err == ENXIO || err == ENODEV))
    return device +
           " есть, но порта за ним нет: загрузите модуль parport_pc (sudo modprobe "
           "parport_pc).";
  if (step == PpdevStep::Claim)
    return device + " не удалось занять (" + reason(err) +
           "): порт занят другой программой или это не параллельный порт.";
  return device + ": " + reason(err) + ".";
}

std::string direct_io_diagnosis(int err) {
  if (err == 0) return "Прямой доступ к порту 0x378 (ioperm) есть только на процессорах x86.";
  if (err == EPERM)
    return "Прямой доступ к порту 0x378 (ioperm) запрещён: нужны права root или CAP_SYS_RAWIO "
           "(sudo setcap cap_sys_rawio+ep fluvert).";
  return "ioperm 0x378: " + reason(err) + ".";
}

}  // namespace fluvert
