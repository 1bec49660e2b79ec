// A batch rectification still as a few lumped parts: a pot of ethanol and
// water on a heater, a packed column of equilibrium stages, a reflux
// condenser on top, the product take-off and a product cooler. The model
// steps with a fixed step of 100 ms; the pins it follows may change at any
// millisecond and count for the share of a step they were high, so a PWM
// phase of 613 ms takes off 613 ms worth of product. Everything depends only
// on the configuration, the seed and the inputs: equal inputs give equal runs.
#pragma once

#include <array>
#include <cstdint>

#include "sim/air_pressure.h"

namespace fluvert::sim {

// How the take-off valve is plumbed. Liquid: it draws product from the
// condensate, so an open valve lowers the reflux (liquid and PWM take-off).
// Steam: it passes cooling water to the reflux condenser, so an open valve
// raises the reflux and the product leaves as vapour (steam take-off).
enum class Plumbing { Liquid, Steam };

struct ColumnConfig {
  double volume_l = 10;     // the mix in the pot
  double abv_percent = 40;  // its strength, percent by volume
  double power_w = 2000;    // heater power
  Plumbing plumbing = Plumbing::Liquid;
  std::uint64_t seed = 1;  // sensor noise
  double room_c = 20;
  double water_c = 15;  // cooling water
  // Air pressure over the run; the boiling data move with it.
  PressurePlan pressure;
};

// What the equipment is told at this moment.
struct Inputs {
  bool heater = true;        // the system-stop pin is low
  bool valve_open = false;   // valve-open pin high
  bool valve_close = false;  // valve-close pin high
  bool lift_up = false;
  bool lift_down = false;
  bool coil_cooling = false;  // cooling water to the product cooler
  bool water_supply = true;   // false: the cooling water has failed
};

// Log column order: 1 reflux condenser, 2 packing, 3 pot, 4 cooler output, 5 room.
using Temperatures = std::array<double, 5>;

class ColumnModel {
 public:
  static constexpr int kStages = 10;          // theoretical stages of the packing
  static constexpr int kPackingSensor = 3;    // the stage the packing sensor sits in
  static constexpr long long kStepMs = 100;   // integration step
  static constexpr double kLiftTopCm = 40;    // lift travel; 0 is the lowest point
  static constexpr double kLiftStartCm = 20;  // where a run starts
  static constexpr double kLiftCmPerS = 1;    // lift speed

  explicit ColumnModel(const ColumnConfig& config);

  // Runs the column up to the time ms (since the run began) with the inputs
  // held since the last call. The caller calls it at every change of the
  // inputs, so pins act from the millisecond they change.
  void advance_to(long long ms, const Inputs& in);
  long long now_ms() const { return s_.now_ms; }

  // What the five sensors show now (with their lag, without noise).
  Temperatures temperatures() const;
  // One reading of the five sensors with their noise; draws from the seeded
  // generator, so it is part of the run's state.
  Temperatures sample();

  // Read-outs for the operator's console and the tests.
  double pot_ethanol_fraction() const;
  double pot_litres() const;
  double product_litres() const;
  double product_abv() const;
  double lift_cm() const { return s_.lift_cm; }
  bool valve_open() const { return s_.valve_latched; }
  bool boiling() const { return s_.boilup > 0; }
  double boilup_mol_s() const { return s_.boilup; }
  double ethanol_mol_total() const;  // pot + packing + product: constant over a run
  double water_mol_total() const;
  double heater_energy_j() const { return s_.heater_j; }
  double pressure_hpa() const { return config_.pressure.at(s_.now_ms); }

  const ColumnConfig& config() const { return config_; }

  // The whole state, plain numbers, for the state file.
  struct State {
    long long now_ms = 0;
    // Shares of the current step so far, in ms.
    long long acc_ms = 0;
    double acc_heater = 0, acc_valve = 0, acc_coil = 0;
    bool valve_latched = false;
    double lift_cm = kLiftStartCm;
    double pot_ethanol = 0, pot_water = 0, pot_c = 0;
    std::array<double, kStages> x{};       // ethanol fraction of each stage's liquid
    std::array<double, kStages> wall_c{};  // packing and wall temperature
    double jacket_c = 0;                   // reflux condenser water jacket
    double cooler_c = 0;                   // product cooler
    Temperatures sensor_c{};               // the sensors, with their lag
    double product_ethanol = 0, product_water = 0;
    double boilup = 0;  // mol/s leaving the pot in the last step
    double heater_j = 0;
    std::uint64_t rng = 0;
  };
  const State& state() const { return s_; }
  // Puts back a state saved from a model of the same configuration.
  void restore(const State& state) { s_ = state; }

 private:
  void step();
  double noise();

  ColumnConfig config_;
  State s_;
};

}  // namespace fluvert::sim
