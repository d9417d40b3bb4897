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
  // The states are seven doubles in a row; each stage writes them in place.
  // None of the five vectors overlaps another.
  double* __restrict x = reinterpret_cast<double*>(*solver.statesRef);
  double* __restrict y = solver.intgWork[0];
  double* __restrict f0 = solver.intgWork[1];
  double* __restrict f1 = solver.intgWork[2];
  double* __restrict f2 = solver.intgWork[3];
  double*& derivTarget = *solver.derivTargetRef;

  *solver.majorStepRef = 0;
  std::memcpy(y, x, n * sizeof(double));

  derivTarget = f0;
  derivatives();

  const double b20 = h * 0.5;
  for (int i = 0; i < n; ++i) x[i] = y[i] + f0[i] * b20;
  time = t0 + h * 0.5;
  derivTarget = f1;
  outputs();
  derivatives();

  const double b30 = h * 0.0;
  const double b31 = h * 0.75;
  for (int i = 0; i < n; ++i) x[i] = y[i] + (f0[i] * b30 + f1[i] * b31);
  time = t0 + h * 0.75;
  derivTarget = f2;
  outputs();
  derivatives();

  const double w0 = h * (2.0 / 9.0);
  const double w1 = h * (1.0 / 3.0);
  const double w2 = h * (4.0 / 9.0);
  for (int i = 0; i < n; ++i) x[i] = y[i] + ((f0[i] * w0 + f1[i] * w1) + f2[i] * w2);
  time = tn;
  *solver.majorStepRef = 1;
}

}  // namespace kivra::internal