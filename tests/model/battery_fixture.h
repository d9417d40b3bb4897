// The battery records driven directly, as the runtime drives them: start
// values, host inputs, one output evaluation in a major step.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "model/battery_model.h"

namespace kivra::internal::test {

using HostInputs = std::array<double, kInputCount>;

// The worked first step: 20 A discharge of an 8-cell pack at 25 degC, half full.
inline HostInputs WorkedInputs() {
  HostInputs in{};
  in[kCurrent1A] = 20;
  in[kCurrent2A] = 0;
  in[kPassthruIn] = 4.25;
  in[kAmbientTempC] = 25;
  in[kCapacityAh] = 4.4;
  in[kSocInit] = 0.5;
  in[kNParallel] = 1;
  in[kNSeries] = 8;
  in[kTempInitC] = 25;
  in[kVoltsGain] = 1;
  in[kThermalMassJK] = 1000;
  in[kHeatCondWK] = 1;
  return in;
}

struct Battery {
  BatterySignals sig{};
  BatteryStates x{};
  BatteryWork work{};
  uint8_t firstInit = 1;
  double dx[kStateCount] = {};
  const BatteryParameters* params;

  explicit Battery(const HostInputs& in,
                   const BatteryParameters& p = BuiltInBatteryParameters())
      : params(&p) {
    BatteryStart(x, work, firstInit);
    SetInputs(in);
  }
  void SetInputs(const HostInputs& in) {
    for (int k = 0; k < kInputCount; ++k) sig.host_in[k] = in[k];
  }
  // One major output evaluation followed by the derivatives.
  void Evaluate(bool majorStep = true) {
    BatteryOutputs(*params, sig, x, work, majorStep);
    BatteryDerivatives(*params, sig, x, dx);
  }
};

// The value agrees with the decimal text to every significant digit written.
inline testing::AssertionResult MatchesDigits(const std::string& text, double value) {
  int digits = 0;
  bool leading = true;
  for (char ch : text) {
    if (ch < '0' || ch > '9') continue;
    if (leading && ch == '0') continue;
    leading = false;
    ++digits;
  }
  if (digits == 0) digits = 1;
  char printed[64];
  std::snprintf(printed, sizeof printed, "%.*g", digits, value);
  if (text == printed) return testing::AssertionSuccess();
  char full[64];
  std::snprintf(full, sizeof full, "%.17g", value);
  return testing::AssertionFailure()
         << "expected " << text << ", got " << printed << " (" << full << ")";
}

}  // namespace kivra::internal::test
