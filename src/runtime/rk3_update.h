// Three-stage, third-order explicit Runge-Kutta step of fixed size (no error
// estimate, no step-size control).
#pragma once

#include <cstring>

#include "model/battery_records.h"
#include "runtime/sim_model.h"

namespace kivra::internal {

// Advances the model's states over one step; evaluates the model's outputs
// twice and its derivatives three times.
void Rk3Update(SolverState& solver);

// The step itself, for any output and derivative routines (the integrator's
// own tests substitute simple systems for the battery).
template <typename Outputs, typename Derivatives>
void Rk3Step(SolverState& solver, Outputs&& outputs, Derivatives&& derivatives) {
  constexpr int n = kStateCount;
  double& time = (*solver.timeRef)[0];
  const double t0 = time;
  const double tn = solver.stopTime;
  const double h = *solver.stepSizeRef;
  BatteryStates& states = **solver.statesRef;
  double* y = solver.intgWork[0];
  double* f0 = solver.intgWork[1];
  double* f1 = solver.intgWork[2];
  double* f2 = solver.intgWork[3];
  double x[n];

  *solver.majorStepRef = 0;
  std::memcpy(y, &states, sizeof states);

  *solver.derivTargetRef = f0;
  derivatives();

  const double b20 = h * 0.5;
  for (int i = 0; i < n; ++i) x[i] = y[i] + f0[i] * b20;
  std::memcpy(&states, x, sizeof states);
  time = t0 + h * 0.5;
  *solver.derivTargetRef = f1;
  outputs();
  derivatives();

  const double b30 = h * 0.0;
  const double b31 = h * 0.75;
  for (int i = 0; i < n; ++i) x[i] = y[i] + (f0[i] * b30 + f1[i] * b31);
  std::memcpy(&states, x, sizeof states);
  time = t0 + h * 0.75;
  *solver.derivTargetRef = f2;
  outputs();
  derivatives();

  const double w0 = h * (2.0 / 9.0);
  const double w1 = h * (1.0 / 3.0);
  const double w2 = h * (4.0 / 9.0);
  for (int i = 0; i < n; ++i) x[i] = y[i] + ((f0[i] * w0 + f1[i] * w1) + f2[i] * w2);
  std::memcpy(&states, x, sizeof states);
  time = tn;
  *solver.majorStepRef = 1;
}

}  // namespace kivra::internal