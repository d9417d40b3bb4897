// Names, order and defaults of the values exchanged with the model in one
// step: 14 inputs in, 13 outputs back.
#pragma once

#include <array>
#include <functional>
#include <string_view>

namespace kivra::drive {

inline constexpr int kInputCount = 14;
inline constexpr int kOutputCount = 13;
inline constexpr double kStepSeconds = 0.001;

inline constexpr std::array<std::string_view, kInputCount> kInputNames = {
    "current1_A",  "current2_A", "passthru_in", "ambient_temp_C",  "capacity_Ah",
    "soc_init",    "spare_in6",  "spare_in7",   "n_parallel",      "n_series",
    "temp_init_C", "volts_gain", "thermal_mass_JK", "heat_cond_WK"};

// Values of the inputs that neither a cycle nor the caller gives.
inline constexpr std::array<double, kInputCount> kInputDefaults = {
    0.0, 0.0, 0.0, 25.0, 4.4, 0.5, 0.0, 0.0, 1.0, 8.0, 25.0, 1.0, 1000.0, 1.0};

inline constexpr std::array<std::string_view, kOutputCount> kOutputNames = {
    "batt_current_A",      "batt_volts_V",    "batt_ocv_V",      "ees_SOC",
    "batt_max_dis_pwr_kW", "batt_max_chg_pwr_kW", "batt_temp_C", "BATT_capacity_Ah",
    "batt_rs_dis_ohm",     "batt_rs_chg_ohm", "n_series",        "passthru_in",
    "batt_heat_W"};

enum InputSlot : int {
  kCurrent1 = 0,
  kCurrent2 = 1,
  kAmbient = 3,
  kCapacity = 4,
  kSocInit = 5,
  kNParallel = 8,
  kNSeries = 9,
  kVoltsGain = 11,
};

enum OutputSlot : int {
  kOutCurrent = 0,
  kOutVolts = 1,
  kOutOcv = 2,
  kOutSoc = 3,
  kOutMaxDischarge = 4,
  kOutMaxCharge = 5,
  kOutTemp = 6,
  kOutRsDischarge = 8,
  kOutRsCharge = 9,
};

// Capacity of the built-in cell, Ah; its charge counter is limited to
// kChargeLimit_As whatever the capacity input says.
inline constexpr double kBuiltInCapacity_Ah = 4.4;
inline constexpr double kChargeLimit_As = 15840.000000000002;

// Column a cycle may give instead of current1_A: the pack's power demand in
// kW, positive on discharge.
inline constexpr std::string_view kPowerColumn = "power_kW";
inline constexpr std::string_view kTimeColumn = "time_s";

// Slot of the named input, or -1.
inline int FindInput(std::string_view name) {
  for (int i = 0; i < kInputCount; ++i) {
    if (kInputNames[i] == name) return i;
  }
  return -1;
}

// Slot of the named output, or -1.
inline int FindOutput(std::string_view name) {
  for (int i = 0; i < kOutputCount; ++i) {
    if (kOutputNames[i] == name) return i;
  }
  return -1;
}

// One model step: reads kInputCount inputs, writes kOutputCount outputs and
// returns false when the step was not computed. The exported entry points
// and the public API both fit behind it.
using StepFunction = std::function<bool(const double* inputs, double* outputs)>;

}  // namespace kivra::drive
