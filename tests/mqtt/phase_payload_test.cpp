// The run phase and the air pressure in the MQTT state and the web page's
// snapshot: there while in use, absent otherwise, so a payload of a
// controller without them is what it always was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "frontends/mqtt/messages.h"
#include "state/status.h"

namespace fluvert {
namespace {

using nlohmann::json;

TEST(PhasePayload, ThePhaseAndThePressureAppearOnlyInUse) {
  Status st;
  const json plain = json::parse(mqtt::state_payload(st));
  EXPECT_FALSE(plain.contains("phase"));
  EXPECT_FALSE(plain.contains("pressure"));

  st.phase.id = "settling";
  st.phase.name = "Работа на себя";
  st.phase.elapsed_ms = 420000;
  st.phase.text = "Работа на себя, 7 мин: ...";
  st.phase.learned_c[1] = 78.43;
  st.pressure.in_use = true;
  st.pressure.known = true;
  st.pressure.hpa = 1003.2;
  st.pressure.correction_c = -0.25;
  const json j = json::parse(mqtt::state_payload(st));
  EXPECT_EQ(j["phase"]["id"], "settling");
  EXPECT_EQ(j["phase"]["elapsed_ms"], 420000);
  EXPECT_TRUE(j["phase"]["learned_c"][0].is_null());
  EXPECT_DOUBLE_EQ(j["phase"]["learned_c"][1].get<double>(), 78.43);
  EXPECT_DOUBLE_EQ(j["pressure"]["hpa"].get<double>(), 1003.2);
  EXPECT_DOUBLE_EQ(j["pressure"]["correction_c"].get<double>(), -0.25);
  EXPECT_FALSE(j["pressure"]["stopped"].get<bool>());
}

}  // namespace
}  // namespace fluvert
