// Chooses the current of a voltage or power step from the model itself.
//
// At each model step, before the step is taken, the solver asks the model
// (kivra_evaluate, which computes without stepping) for the terminal voltage
// that a given current would give at the present time, signal term_volts_V,
// and searches for the current at which that voltage (voltage hold) or
// current x voltage (constant power) meets the target. The search is a
// secant iteration started from the previous model step's current with the
// previous step's slope, kept inside a sign-change bracket once one is
// known. The voltage the model computes with the chosen current is what
// the next step reports as batt_volts_V.
#pragma once

#include <cstdint>
#include <vector>

#include "kivra/kivra.h"

namespace kivra::internal::protocol {

class CurrentSolver {
 public:
  // Throws RunError when the library offers no term_volts_V signal.
  explicit CurrentSolver(kivra_instance* instance);

  // The current at which the terminal voltage is `volts`. inputs are the
  // 14 inputs in force; both currents are overwritten while searching.
  double ForVoltage(double volts, double guess, double* inputs);
  // The current at which current x terminal voltage is `watts`.
  double ForPower(double watts, double guess, double* inputs);

  int64_t evaluations() const { return evaluations_; }

 private:
  double TerminalVolts(double current, double* inputs);
  template <class F>
  double Solve(F residual, double guess, double tolerance, double& slope);

  kivra_instance* instance_;
  int32_t voltsSignal_ = -1;
  std::vector<double> signals_;
  double voltageSlope_ = 0.0;  // d(volts)/d(current) found last time, 0 = none yet
  double powerSlope_ = 0.0;
  int64_t evaluations_ = 0;
};

}  // namespace kivra::internal::protocol
