// The run phase and the air pressure in the web page's snapshot: there
// while in use, absent otherwise.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "frontends/web/messages.h"
#include "state/status.h"

namespace fluvert {
namespace {

TEST(WebPhase, ThePhaseAndThePressureAppearOnlyInUse) {
  Status st;
  const auto plain = nlohmann::json::parse(web::status_json(st, 0));
  EXPECT_FALSE(plain.contains("phase"));
  EXPECT_FALSE(plain.contains("pressure"));
  st.phase.id = "heating";
  st.phase.text = "Разгон, 3 мин: отбор закрыт до температуры 75.0 °C";
  st.pressure.in_use = true;
  st.pressure.text = "Давление 1013.0 гПа";
  const auto j = nlohmann::json::parse(web::status_json(st, 0));
  EXPECT_EQ(j["phase"]["text"], st.phase.text);
  EXPECT_EQ(j["pressure"]["text"], st.pressure.text);
}

}  // namespace
}  // namespace fluvert
