#include "sim/column_model.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/ethanol_water.h"

namespace fluvert::sim {
namespace {

// Half a PWM cycle open, heater on, cooler cooled: a column taking off steadily.
Inputs open_inputs() {
  Inputs in;
  in.valve_open = true;
  in.coil_cooling = true;
  return in;
}
Inputs closed_inputs() {
  Inputs in;
  in.valve_close = true;
  in.coil_cooling = true;
  return in;
}

// Runs for the given minutes with the valve open for open_ms of every 2 s.
void run_pwm(ColumnModel& m, int minutes, long long open_ms) {
  const long long end = m.now_ms() + minutes * 60000LL;
  for (long long t = m.now_ms(); t < end; t += 2000) {
    m.advance_to(t + open_ms, open_inputs());
    m.advance_to(t + 2000, closed_inputs());
  }
}

std::vector<Temperatures> samples_of_a_run(std::uint64_t seed) {
  ColumnConfig cfg;
  cfg.seed = seed;
  ColumnModel m(cfg);
  std::vector<Temperatures> out;
  for (int minute = 0; minute < 60; ++minute) {
    run_pwm(m, 1, 613);
    out.push_back(m.sample());
  }
  return out;
}

TEST(ColumnModel, ASeedGivesTheSameRunAndAnotherSeedOtherNoise) {
  const auto a = samples_of_a_run(7);
  EXPECT_EQ(a, samples_of_a_run(7));
  const auto b = samples_of_a_run(8);
  EXPECT_NE(a, b);
  // The noise is small beside the temperatures themselves.
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(a[i][k], b[i][k], 0.2);
  }
}

TEST(ColumnModel, PinsCountFromTheMillisecondTheyChangeHoweverTheCallsFall) {
  ColumnModel whole{ColumnConfig{}};
  ColumnModel sliced{ColumnConfig{}};
  run_pwm(whole, 40, 0);
  run_pwm(sliced, 40, 0);
  // The same 613 ms opening, once in one call and once cut into uneven pieces.
  const long long t0 = whole.now_ms() + 37;
  whole.advance_to(t0, closed_inputs());
  sliced.advance_to(t0, closed_inputs());
  whole.advance_to(t0 + 613, open_inputs());
  for (long long t = t0 + 7; t < t0 + 613; t += 59) sliced.advance_to(t, open_inputs());
  sliced.advance_to(t0 + 613, open_inputs());
  whole.advance_to(t0 + 5000, closed_inputs());
  sliced.advance_to(t0 + 5000, closed_inputs());
  EXPECT_EQ(whole.state().x, sliced.state().x);
  EXPECT_EQ(whole.product_litres(), sliced.product_litres());
  EXPECT_GT(whole.product_litres(), 0);
}

TEST(ColumnModel, EthanolAndWaterAreKeptOverAWholeRun) {
  ColumnModel m{ColumnConfig{}};
  const double ethanol = m.ethanol_mol_total();
  const double water = m.water_mol_total();
  run_pwm(m, 240, 1200);
  EXPECT_NEAR(m.ethanol_mol_total(), ethanol, 1e-6 * ethanol);
  EXPECT_NEAR(m.water_mol_total(), water, 1e-6 * water);
  // Most of the ethanol came over, far stronger than the mix (water followed
  // it at the end, the run went on past the tank limit).
  EXPECT_GT(m.product_abv(), 75);
  EXPECT_LT(m.pot_ethanol_fraction(), 0.02);
}

TEST(ColumnModel, HeatUpAndBoilUpMatchTheHeaterPower) {
  ColumnConfig cfg;  // 10 l of 40 % at 2000 W
  ColumnModel m(cfg);
  long long first_vapour_ms = -1;
  while (m.now_ms() < 3600000 && first_vapour_ms < 0) {
    m.advance_to(m.now_ms() + 1000, closed_inputs());
    if (m.boiling()) first_vapour_ms = m.now_ms();
  }
  ASSERT_GT(first_vapour_ms, 0);
  // Heat capacity of the charge and the vessel from 20 degrees to the bubble point.
  const double x0 = mole_fraction_from_abv(cfg.abv_percent);
  const double ethanol = 10 * 0.4 * kEthanolDensityGPerL / kEthanolMolarMassG;
  const double water = 10 * 0.6 * kWaterDensityGPerL / kWaterMolarMassG;
  const double heat_cap =
      ethanol * kEthanolLiquidCpJPerMolK + water * kWaterLiquidCpJPerMolK + 4000;
  const double rise = bubble_temperature(x0) - cfg.room_c;
  const double expected_s = heat_cap * rise / (cfg.power_w - 2.5 * rise / 2);
  EXPECT_NEAR(first_vapour_ms / 1000.0, expected_s, 0.05 * expected_s);
  EXPECT_DOUBLE_EQ(m.heater_energy_j(), cfg.power_w * first_vapour_ms / 1000.0);

  // Boiling: the vapour carries the heater's power less the pot's small loss.
  run_pwm(m, 20, 0);
  const double latent = latent_heat(vapour_fraction(m.pot_ethanol_fraction()));
  EXPECT_NEAR(m.boilup_mol_s() * latent, cfg.power_w, 0.1 * cfg.power_w);
  EXPECT_LT(m.boilup_mol_s() * latent, cfg.power_w);

  // Heater off: the boiling stops and everything cools, never below the room.
  Inputs off = closed_inputs();
  off.heater = false;
  m.advance_to(m.now_ms() + 2 * 3600000, off);
  EXPECT_FALSE(m.boiling());
  for (double t : m.temperatures()) {
    EXPECT_LT(t, 70);
    EXPECT_GE(t, cfg.water_c - 1e-9);
  }
}

TEST(ColumnModel, TakeOffLiftsTheTopTemperaturesAndTheLiftSetsTheFlow) {
  ColumnModel reflux{ColumnConfig{}};
  ColumnModel takeoff{ColumnConfig{}};
  run_pwm(reflux, 60, 0);
  run_pwm(takeoff, 60, 2000);
  EXPECT_GT(takeoff.temperatures()[1], reflux.temperatures()[1] + 0.2);
  EXPECT_NEAR(reflux.temperatures()[1], 78.4, 0.3);  // near the azeotrope at full reflux

  // The lift: 5 s on the down pin lowers it 5 cm, which draws more product.
  ColumnModel m{ColumnConfig{}};
  Inputs down = closed_inputs();
  down.lift_down = true;
  m.advance_to(5000, down);
  EXPECT_NEAR(m.lift_cm(), ColumnModel::kLiftStartCm - 5, 1e-9);
  Inputs both = down;
  both.lift_up = true;  // both pins high: the drive does not move
  m.advance_to(8000, both);
  EXPECT_NEAR(m.lift_cm(), ColumnModel::kLiftStartCm - 5, 1e-9);
}

TEST(ColumnModel, SteamTakeOffIsHeldBackByTheCondenserWater) {
  ColumnConfig cfg;
  cfg.plumbing = Plumbing::Steam;
  ColumnModel dry(cfg);
  ColumnModel cooled(cfg);
  run_pwm(dry, 45, 0);       // the valve gives the condenser no water
  run_pwm(cooled, 45, 400);  // a fifth of the time water
  EXPECT_GT(dry.product_litres(), cooled.product_litres() + 0.5);
  EXPECT_GT(dry.temperatures()[0], cooled.temperatures()[0] + 1);
  EXPECT_LT(cooled.temperatures()[1], 79);
}

TEST(ColumnModel, TheCoolerHeatsUpWithoutItsWater) {
  ColumnModel m{ColumnConfig{}};
  run_pwm(m, 40, 0);
  Inputs in = open_inputs();
  m.advance_to(m.now_ms() + 600000, in);
  EXPECT_LT(m.temperatures()[3], 25);
  in.water_supply = false;
  m.advance_to(m.now_ms() + 1800000, in);
  EXPECT_GT(m.temperatures()[3], 50);
}

}  // namespace
}  // namespace fluvert::sim
