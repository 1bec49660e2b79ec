#include "outputs/make_outputs.h"

#include <thread>

#include "outputs/gpio_output.h"
#include "outputs/modbus_output.h"
#include "outputs/output_config.h"
#include "outputs/texts.h"

namespace fluvert::outputs {

RelayOutputs make_outputs(const std::vector<std::string>& values, GpioCalls& gpio) {
  // Every value is checked before any output starts to drive its relays.
  std::vector<OutputConfig> configs;
  for (const std::string& v : values) configs.push_back(parse_output(v));
  RelayOutputs outputs;
  for (OutputConfig& config : configs) {
    if (auto* m = std::get_if<ModbusConfig>(&config)) {
      outputs.push_back(std::make_unique<ModbusOutput>(*m, ModbusTiming::of(*m)));
    } else {
      outputs.push_back(
          std::make_unique<GpioOutput>(std::get<GpioConfig>(std::move(config)), gpio));
    }
  }
  return outputs;
}

std::vector<std::string> all_off_and_close(RelayOutputs& outputs) {
  std::vector<std::string> left_on(outputs.size());
  std::vector<std::thread> closing;
  for (std::size_t i = 0; i < outputs.size(); ++i)
    closing.emplace_back([&, i] { left_on[i] = outputs[i]->all_off_and_close(); });
  for (std::thread& t : closing) t.join();
  std::vector<std::string> said;
  for (const std::string& why : left_on)
    if (!why.empty()) said.push_back(texts::kRelaysNotOff + why);
  return said;
}

}  // namespace fluvert::outputs
