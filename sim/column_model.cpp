#include "sim/column_model.h"

#include <algorithm>
#include <cmath>

#include "sim/ethanol_water.h"

namespace fluvert::sim {
namespace {

// Sizes of a small home column. Heat capacities in J/K, conductances in W/K.
constexpr double kVesselJPerK = 4000;     // the pot itself, some 8 kg of steel
constexpr double kPotLossWPerK = 2.5;     // lagged pot
constexpr double kStageHoldupMol = 0.25;  // liquid held up on one stage
constexpr double kWallJPerK = 300;        // packing and tube of one stage
constexpr double kWallContactWPerK = 15;  // vapour to packing
constexpr double kWallLossWPerK = 0.15;   // one stage of insulated column to the room
constexpr double kSensorLagS = 4;         // thermowell of a column sensor
constexpr double kPotSensorLagS = 10;

// Liquid take-off: product drawn through the open valve, set by the lift.
constexpr double kTakeoffFullMolS = 0.03;  // lift at its lowest, about 4.5 l/h

// Steam take-off: the reflux condenser is a water jacket that a valve fills.
constexpr double kJacketJPerK = 2100;       // half a litre of water and its shell
constexpr double kJacketContactWPerK = 60;  // vapour to jacket
constexpr double kJacketFlowWPerK = 250;    // 60 g/s of water through an open valve
constexpr double kJacketLossWPerK = 0.5;

// Product cooler.
constexpr double kCoolerJPerK = 600;
constexpr double kCoolerFlowWPerK = 60;
constexpr double kCoolerLossWPerK = 0.2;

constexpr double kVapourPresentMolS = 1e-5;

double relax(double value, double target, double dt, double lag) {
  return value + (target - value) * (1 - std::exp(-dt / lag));
}

}  // namespace

ColumnModel::ColumnModel(const ColumnConfig& config) : config_(config) {
  const double x0 = mole_fraction_from_abv(config.abv_percent);
  const double litres = std::max(config.volume_l, 0.1);
  const double v = std::clamp(config.abv_percent, 0.0, 100.0) / 100;
  double ethanol = litres * v * kEthanolDensityGPerL / kEthanolMolarMassG;
  double water = litres * (1 - v) * kWaterDensityGPerL / kWaterMolarMassG;
  // The packing starts wetted with the mix; its holdup comes out of the pot.
  const double held = kStages * kStageHoldupMol;
  ethanol -= held * x0;
  water -= held * (1 - x0);
  s_.pot_ethanol = std::max(ethanol, 0.0);
  s_.pot_water = std::max(water, 0.0);
  s_.pot_c = config.room_c;
  s_.x.fill(x0);
  s_.wall_c.fill(config.room_c);
  s_.jacket_c = config.room_c;
  s_.cooler_c = config.room_c;
  s_.sensor_c.fill(config.room_c);
  s_.rng = config.seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
}

void ColumnModel::advance_to(long long ms, const Inputs& in) {
  while (s_.now_ms < ms) {
    const long long step_end = (s_.now_ms / kStepMs + 1) * kStepMs;
    const long long seg_end = std::min(ms, step_end);
    const double seg_ms = static_cast<double>(seg_end - s_.now_ms);
    // The valve holds its place while both pins or neither are high.
    if (in.valve_open && !in.valve_close) s_.valve_latched = true;
    if (in.valve_close && !in.valve_open) s_.valve_latched = false;
    if (in.lift_up != in.lift_down) {
      const double move = kLiftCmPerS * seg_ms / 1000 * (in.lift_up ? 1 : -1);
      s_.lift_cm = std::clamp(s_.lift_cm + move, 0.0, kLiftTopCm);
    }
    if (in.heater) s_.acc_heater += seg_ms;
    if (s_.valve_latched) {
      // Through the valve flows either product or the condenser's water.
      if (config_.plumbing == Plumbing::Liquid || in.water_supply) s_.acc_valve += seg_ms;
    }
    if (in.coil_cooling && in.water_supply) s_.acc_coil += seg_ms;
    s_.acc_ms += seg_end - s_.now_ms;
    s_.now_ms = seg_end;
    if (s_.now_ms == step_end) step();
  }
}

void ColumnModel::step() {
  const double dt = kStepMs / 1000.0;
  const double step_ms = static_cast<double>(kStepMs);
  const double heater = s_.acc_heater / step_ms;
  const double valve = s_.acc_valve / step_ms;
  const double coil = s_.acc_coil / step_ms;
  s_.acc_ms = 0;
  s_.acc_heater = s_.acc_valve = s_.acc_coil = 0;
  const double room = config_.room_c;
  const double water_in = config_.water_c;
  // The table's bubble points, moved with the air pressure of this step.
  const double shift = config_.pressure.boiling_shift_c(s_.now_ms);
  auto bubble_at = [shift](double x) { return bubble_temperature(x) + shift; };

  // Pot: heats as a whole until it reaches the bubble point of its liquid,
  // then every joule beyond the losses boils off vapour.
  const double pot_mol = s_.pot_ethanol + s_.pot_water;
  const double xp = pot_mol > 0 ? s_.pot_ethanol / pot_mol : 0;
  const double pot_heat_cap = s_.pot_ethanol * kEthanolLiquidCpJPerMolK +
                              s_.pot_water * kWaterLiquidCpJPerMolK + kVesselJPerK;
  const double power = config_.power_w * heater;
  s_.heater_j += power * dt;
  const double net_j = (power - kPotLossWPerK * (s_.pot_c - room)) * dt;
  const double bubble = bubble_at(xp);
  const double yp = vapour_fraction(xp);
  double boil_j = 0;
  if (pot_mol <= 0) {
    s_.pot_c += net_j / pot_heat_cap;
  } else {
    // Heat that takes the pot past its bubble point goes into vapour; a pot
    // above it (the bubble point fell) gives its surplus to vapour as well.
    const double to_bubble_j = (bubble - s_.pot_c) * pot_heat_cap;
    if (net_j > to_bubble_j) {
      boil_j = net_j - to_bubble_j;
      s_.pot_c = bubble;
    } else {
      s_.pot_c += net_j / pot_heat_cap;
    }
  }
  const double boilup = std::min(boil_j / (latent_heat(yp) * dt), pot_mol / dt);
  s_.boilup = boilup;

  // Vapour rises through the stages; cold packing condenses part of it.
  std::array<double, kStages> vap_in{}, vap_out{}, cond{}, y{};
  double v = boilup;
  double y_in = yp;
  std::array<double, kStages> y_feed{};
  for (int i = 0; i < kStages; ++i) {
    y[i] = vapour_fraction(s_.x[i]);
    vap_in[i] = v;
    y_feed[i] = y_in;
    const double sat = bubble_at(s_.x[i]);
    const double lambda = latent_heat(y_in);
    const double q = std::clamp(kWallContactWPerK * (sat - s_.wall_c[i]), 0.0, v * lambda);
    cond[i] = q / lambda;
    vap_out[i] = v - cond[i];
    s_.wall_c[i] += (q - kWallLossWPerK * (s_.wall_c[i] - room)) / kWallJPerK * dt;
    v = vap_out[i];
    y_in = y[i];
  }

  // The top: the reflux condenser and the take-off.
  const double v_top = v;
  const double y_top = y_in;
  const double top_c = bubble_at(s_.x[kStages - 1]);
  const double lambda_top = latent_heat(y_top);
  double reflux = 0;
  double product = 0;
  bool product_is_vapour = false;
  if (config_.plumbing == Plumbing::Liquid) {
    // Water always runs through the condenser; everything condenses.
    const double open_flow = kTakeoffFullMolS * (1 - s_.lift_cm / kLiftTopCm);
    product = std::min(v_top, open_flow * valve);
    reflux = v_top - product;
  } else {
    const double q =
        std::clamp(kJacketContactWPerK * (top_c - s_.jacket_c), 0.0, v_top * lambda_top);
    reflux = q / lambda_top;
    product = v_top - reflux;
    product_is_vapour = true;
    s_.jacket_c += (q - kJacketFlowWPerK * valve * (s_.jacket_c - water_in) -
                    kJacketLossWPerK * (s_.jacket_c - room)) /
                   kJacketJPerK * dt;
  }

  // Liquid runs down: the reflux, then what each stage condensed.
  std::array<double, kStages> dx{};
  double liq = reflux;
  double x_liq = y_top;
  for (int i = kStages - 1; i >= 0; --i) {
    const double liq_out = liq + cond[i];
    const double ethanol_in = vap_in[i] * y_feed[i] + liq * x_liq;
    const double ethanol_out = vap_out[i] * y[i] + liq_out * s_.x[i];
    dx[i] = (ethanol_in - ethanol_out) / kStageHoldupMol;
    liq = liq_out;
    x_liq = s_.x[i];
  }
  for (int i = 0; i < kStages; ++i) s_.x[i] = std::clamp(s_.x[i] + dx[i] * dt, 0.0, 1.0);

  // The pot loses its vapour and gets back what runs down the packing.
  s_.pot_ethanol = std::max(0.0, s_.pot_ethanol + (liq * x_liq - boilup * yp) * dt);
  s_.pot_water = std::max(0.0, s_.pot_water + (liq * (1 - x_liq) - boilup * (1 - yp)) * dt);
  s_.product_ethanol += product * y_top * dt;
  s_.product_water += product * (1 - y_top) * dt;

  // Product cooler: warmed by the product (and its condensing, when it comes
  // as vapour), cooled by its water and a little by the room.
  const double product_w =
      product * (liquid_cp(y_top) * (top_c - s_.cooler_c) + (product_is_vapour ? lambda_top : 0));
  s_.cooler_c += (product_w - kCoolerFlowWPerK * coil * (s_.cooler_c - water_in) -
                  kCoolerLossWPerK * (s_.cooler_c - room)) /
                 kCoolerJPerK * dt;
  if (product_is_vapour && product > 0) s_.cooler_c = std::min(s_.cooler_c, top_c);

  // Sensors: in vapour they read its temperature, in a dry part of the
  // column the packing's; the condenser sensor sits where the vapour enters.
  const int k = kPackingSensor;
  const double pack_target = vap_out[k] > kVapourPresentMolS ? bubble_at(s_.x[k]) : s_.wall_c[k];
  const double top_target = v_top > kVapourPresentMolS ? top_c : s_.wall_c[kStages - 1];
  s_.sensor_c[0] = relax(s_.sensor_c[0], top_target, dt, kSensorLagS);
  s_.sensor_c[1] = relax(s_.sensor_c[1], pack_target, dt, kSensorLagS);
  s_.sensor_c[2] = relax(s_.sensor_c[2], s_.pot_c, dt, kPotSensorLagS);
  s_.sensor_c[3] = relax(s_.sensor_c[3], s_.cooler_c, dt, kSensorLagS);
  s_.sensor_c[4] = room;
}

Temperatures ColumnModel::temperatures() const { return s_.sensor_c; }

// splitmix64, written out so that a seed gives the same noise everywhere.
double ColumnModel::noise() {
  std::uint64_t z = (s_.rng += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) / 9007199254740992.0;  // [0, 1)
}

Temperatures ColumnModel::sample() {
  Temperatures t = s_.sensor_c;
  for (double& v : t) {
    // Sum of three uniform draws: a bell of about 0.02 degrees spread.
    const double n = noise() + noise() + noise() - 1.5;
    v += 0.04 * n;
  }
  return t;
}

double ColumnModel::pot_ethanol_fraction() const {
  const double total = s_.pot_ethanol + s_.pot_water;
  return total > 0 ? s_.pot_ethanol / total : 0;
}

double ColumnModel::pot_litres() const {
  return s_.pot_ethanol * kEthanolMolarMassG / kEthanolDensityGPerL +
         s_.pot_water * kWaterMolarMassG / kWaterDensityGPerL;
}

double ColumnModel::product_litres() const {
  return s_.product_ethanol * kEthanolMolarMassG / kEthanolDensityGPerL +
         s_.product_water * kWaterMolarMassG / kWaterDensityGPerL;
}

double ColumnModel::product_abv() const {
  const double total = s_.product_ethanol + s_.product_water;
  return total > 0 ? abv_from_mole_fraction(s_.product_ethanol / total) : 0;
}

double ColumnModel::ethanol_mol_total() const {
  double held = 0;
  for (double x : s_.x) held += x * kStageHoldupMol;
  return s_.pot_ethanol + held + s_.product_ethanol;
}

double ColumnModel::water_mol_total() const {
  double held = 0;
  for (double x : s_.x) held += (1 - x) * kStageHoldupMol;
  return s_.pot_water + held + s_.product_water;
}

}  // namespace fluvert::sim
