// The page and MQTT read the snapshot's mark of old readings as a plain field.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "frontends/web/messages.h"

namespace fluvert {
namespace {

TEST(WebStatusJson, CarriesTheMarkOfOldReadings) {
  for (const bool stale : {false, true}) {
    Status st;
    st.readings_stale = stale;
    const auto j = nlohmann::json::parse(web::status_json(st, 0));
    EXPECT_EQ(j.at("readings_stale"), stale);
  }
}

}  // namespace
}  // namespace fluvert
