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

// The stage weights of a step of size h and the three combinations of the
// derivatives, written once for one instance and for the lane engine.
struct Rk3Coefficients {
  double b20, b30, b31, w0, w1, w2;
};
constexpr Rk3Coefficients Rk3CoefficientsFor(double h) {
  return {h * 0.5, h * 0.0, h * 0.75, h * (2.0 / 9.0), h * (1.0 / 3.0), h * (4.0 / 9.0)};
}
template <typename T>
[[gnu::always_inline]] inline T Rk3Second(T y, T f0, const Rk3Coefficients& c) {
  return y + f0 * c.b20;
}
template <typename T>
[[gnu::always_inline]] inline T Rk3Third(T y, T f0, T f1, const Rk3Coefficients& c) {
  return y + (f0 * c.b30 + f1 * c.b31);
}
template <typename T>
[[gnu::always_inline]] inline T Rk3End(T y, T f0, T f1, T f2, const Rk3Coefficients& c) {
  return y + ((f0 * c.w0 + f1 * c.w1) + f2 * c.w2);
}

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
  double*& derivTarget = *solver.derivTargetRef;
  double x[n];

  *solver.majorStepRef = 0;
  std::memcpy(y, &states, sizeof states);

  derivTarget = f0;
  derivatives();

  const Rk3Coefficients c = Rk3CoefficientsFor(h);
  for (int i = 0; i < n; ++i) x[i] = Rk3Second(y[i], f0[i], c);
  std::memcpy(&states, x, sizeof states);
  time = t0 + h * 0.5;
  derivTarget = f1;
  outputs();
  derivatives();

  for (int i = 0; i < n; ++i) x[i] = Rk3Third(y[i], f0[i], f1[i], c);
  std::memcpy(&states, x, sizeof states);
  time = t0 + h * 0.75;
  derivTarget = f2;
  outputs();
  derivatives();

  for (int i = 0; i < n; ++i) x[i] = Rk3End(y[i], f0[i], f1[i], f2[i], c);
  std::memcpy(&states, x, sizeof states);
  time = tn;
  *solver.majorStepRef = 1;
}

}  // namespace kivra::internal