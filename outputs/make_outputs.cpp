#include "outputs/make_outputs.h"

#include <thread>

#include "outputs/gpio_output.h"
#include "outputs/modbus_output.h"
#include "outputs/output_config.h"

namespace fluvert::outputs {

RelayOutputs make_outputs(const std::vector<std::string>& values, GpioCalls& gpio) {
  // Every value is checked before any output starts to drive its relays.
  std::vector<OutputConfig> configs;
  for (const std::string& v : values) configs.push_back(parse_output(v));
  RelayOutputs outputs;
  for (OutputConfig& config : configs) {
    if (auto* m = std::get_if<ModbusConfig>(&config)) {
      outputs.push_back(std::make_unique<ModbusOutput>(std::move(*m)));
    } else {
      outputs.push_back(
          std::make_unique<GpioOutput>(std::get<GpioConfig>(std::move(config)), gpio));
    }
  }
  return outputs;
}

void all_off_and_close(RelayOutputs& outputs) {
  std::vector<std::thread> closing;
  for (auto& o : outputs) closing.emplace_back([&o] { o->all_off_and_close(); });
  for (std::thread& t : closing) t.join();
}

}  // namespace fluvert::outputs
