#include "protocol/current_solver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "protocol/runner.h"

namespace kivra::internal::protocol {

namespace {

constexpr int kMaxIterations = 40;
// Targets are met to within these (far below the model's own sensitivity).
constexpr double kVoltsTolerance = 1e-9;
constexpr double kRelativePowerTolerance = 1e-12;
// Currents closer than this are not told apart: where no current meets the
// target, the search ends once the bracket around the jump is this narrow.
constexpr double kCurrentResolution_A = 1e-12;

void Check(kivra_instance* instance, kivra_status status, const char* call) {
  if (status != KIVRA_OK) {
    throw RunError(std::string(call) + " failed: " + kivra_last_error(instance));
  }
}

}  // namespace

CurrentSolver::CurrentSolver(kivra_instance* instance) : instance_(instance) {
  const int32_t n = kivra_signal_count();
  for (int32_t i = 0; i < n; ++i) {
    const kivra_variable_info* info = kivra_signal_info(i);
    if (info != nullptr && std::strcmp(info->name, "term_volts_V") == 0) voltsSignal_ = i;
  }
  if (voltsSignal_ < 0) {
    throw RunError(
        "the library reports no term_volts_V signal, which voltage and power steps need");
  }
  signals_.resize(static_cast<std::size_t>(n));
}

double CurrentSolver::TerminalVolts(double current, double* inputs) {
  inputs[0] = current;
  inputs[1] = 0.0;
  Check(instance_, kivra_set_inputs(instance_, inputs, KIVRA_INPUT_COUNT), "kivra_set_inputs");
  Check(instance_, kivra_evaluate(instance_, nullptr), "kivra_evaluate");
  Check(instance_,
        kivra_get_signals(instance_, signals_.data(), static_cast<int32_t>(signals_.size())),
        "kivra_get_signals");
  ++evaluations_;
  return signals_[static_cast<std::size_t>(voltsSignal_)];
}

// Finds x with |residual(x)| <= tolerance; returns the best x seen when
// there is none (the residual jumps across zero where the model switches
// from its charge to its discharge tables at zero current).
template <class F>
double CurrentSolver::Solve(F residual, double guess, double tolerance, double& slope) {
  double x = std::isfinite(guess) ? guess : 0.0;
  double r = residual(x);
  if (!std::isfinite(r)) return x;
  double bestX = x;
  double bestR = std::fabs(r);
  double below = std::numeric_limits<double>::quiet_NaN();  // an x with r < 0
  double above = std::numeric_limits<double>::quiet_NaN();  // an x with r > 0
  auto note = [&](double at, double value) {
    if (std::fabs(value) < bestR) {
      bestR = std::fabs(value);
      bestX = at;
    }
    if (value < 0.0) below = at;
    if (value > 0.0) above = at;
  };
  note(x, r);
  if (bestR <= tolerance) return x;
  if (!(std::isfinite(slope) && slope != 0.0)) {
    const double h = 1e-3 * std::max(1.0, std::fabs(x));
    const double r1 = residual(x + h);
    if (!std::isfinite(r1)) return bestX;
    note(x + h, r1);
    if (std::fabs(r1) <= tolerance) return x + h;
    slope = (r1 - r) / h;
    x += h;
    r = r1;
  }
  bool splitAtZero = false;
  for (int i = 0; i < kMaxIterations; ++i) {
    const bool bracketed = !std::isnan(below) && !std::isnan(above);
    if (bracketed && !splitAtZero && std::min(below, above) < 0.0 &&
        std::max(below, above) >= 0.0) {
      // The bracket spans zero current, where the voltage may jump: look at
      // both sides of zero first, so that the search goes on in the one side
      // holding the root, or ends at once when the jump passes over the
      // target and no current meets it.
      splitAtZero = true;
      for (const double at : {-std::numeric_limits<double>::denorm_min(), 0.0}) {
        const double ra = residual(at);
        if (!std::isfinite(ra)) return bestX;
        note(at, ra);
        if (std::fabs(ra) <= tolerance) return at;
        x = at;
        r = ra;
      }
      continue;
    }
    double next = std::isfinite(slope) && slope != 0.0 ? x - r / slope
                                                       : std::numeric_limits<double>::quiet_NaN();
    if (bracketed) {
      const double lo = std::min(below, above);
      const double hi = std::max(below, above);
      if (hi - lo <= kCurrentResolution_A) break;
      if (!(next > lo && next < hi)) next = lo + (hi - lo) * 0.5;
      if (!(next > lo && next < hi)) break;  // no double left between them
    }
    if (!std::isfinite(next)) break;
    const double rn = residual(next);
    if (!std::isfinite(rn)) break;
    note(next, rn);
    if (std::fabs(rn) <= tolerance) return next;
    const double s = (rn - r) / (next - x);
    if (std::isfinite(s) && s != 0.0) slope = s;
    x = next;
    r = rn;
  }
  return bestX;
}

double CurrentSolver::ForVoltage(double volts, double guess, double* inputs) {
  auto residual = [&](double current) { return TerminalVolts(current, inputs) - volts; };
  const double current = Solve(residual, guess, kVoltsTolerance, voltageSlope_);
  inputs[0] = current;
  inputs[1] = 0.0;
  return current;
}

double CurrentSolver::ForPower(double watts, double guess, double* inputs) {
  auto residual = [&](double current) { return current * TerminalVolts(current, inputs) - watts; };
  const double tolerance = kRelativePowerTolerance * std::max(1.0, std::fabs(watts));
  const double current = Solve(residual, guess, tolerance, powerSlope_);
  inputs[0] = current;
  inputs[1] = 0.0;
  return current;
}

}  // namespace kivra::internal::protocol
