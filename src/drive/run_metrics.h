// Figures of a run, gathered call by call: what a summary reports.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "drive/power_demand.h"
#include "drive/signals.h"

namespace kivra::internal::drive {

// Spans of model time in which a condition held.
class ConditionSpans {
 public:
  void Update(bool holds, double t);
  void Close(double t);

  long long count() const { return count_; }
  double total() const { return total_; }
  // "never", or the first few spans and the total time.
  std::string Text() const;

 private:
  void Record(double end);

  static constexpr int kListed = 4;
  bool active_ = false;
  double start_ = 0.0;
  long long count_ = 0;
  double total_ = 0.0;
  std::array<double, kListed> starts_{};
  std::array<double, kListed> ends_{};
};

// When an output first was NaN or infinite.
struct NonFinite {
  bool seen = false;
  double firstTime = 0.0;
  bool nan = false;       // NaN at some time
  bool infinite = false;  // +-inf at some time
};

// The charge counter's upper limit, A.s, at a capacity input in Ah, as the
// run's parameter set applies it (kivra_params_charge_limit).
using ChargeLimitRule = std::function<double(double capacity_Ah)>;

class RunMetrics {
 public:
  // The counter is full while the SOC reads the limit's share of the capacity.
  explicit RunMetrics(ChargeLimitRule chargeLimit) : chargeLimit_(std::move(chargeLimit)) {}

  // Outputs of step k (1-based), which belong to model time t, the start of
  // the step; inputs are those it was given.
  void AddStep(double t, const double* inputs, const double* outputs);
  // Outputs of the closing call at the final time t: the state the steps
  // ended in. The closing call is no step of its own.
  void AddFinalPoint(double t, const double* inputs, const double* outputs);
  // The conversion of the power demand of the step at time t.
  void AddPower(double t, const PowerStep& power);

  long long steps() const { return steps_; }
  bool hasPoints() const { return points_ > 0; }
  double socStart() const { return socStart_; }
  double socEnd() const { return socEnd_; }
  // Terminal voltage extremes, leaving out the first call's held start value.
  double voltsMin() const { return voltsMin_; }
  double voltsMax() const { return voltsMax_; }
  double tempMax() const { return tempMax_; }
  double dischargedAh() const { return dischargeAs_ / 3600.0; }
  double chargedAh() const { return chargeAs_ / 3600.0; }
  double dischargedKWh() const { return dischargeWs_ / 3.6e6; }
  double chargedKWh() const { return chargeWs_ / 3.6e6; }
  const ConditionSpans& counterEmpty() const { return empty_; }
  const ConditionSpans& counterFull() const { return full_; }
  const ConditionSpans& dischargeLimitZero() const { return noDischarge_; }
  const ConditionSpans& chargeLimitZero() const { return noCharge_; }
  const std::array<NonFinite, kOutputCount>& nonFinite() const { return nonFinite_; }
  bool anyNonFinite() const;

  bool powerDemanded() const { return powerSteps_ > 0; }
  const ConditionSpans& clipped() const { return clipped_; }
  double clippedMax_kW() const { return clippedMax_kW_; }
  double clippedKWh() const { return clippedWs_ / 3.6e6; }
  const ConditionSpans& unreachable() const { return unreachable_; }

  // The figures as indented "label  value" lines.
  std::string Text() const;

 private:
  void AddPoint(double t, const double* inputs, const double* outputs);

  ChargeLimitRule chargeLimit_;
  long long steps_ = 0;
  long long points_ = 0;
  double socStart_ = 0.0;
  double socEnd_ = 0.0;
  double voltsMin_ = std::numeric_limits<double>::infinity();
  double voltsMax_ = -std::numeric_limits<double>::infinity();
  double tempMax_ = -std::numeric_limits<double>::infinity();
  double dischargeAs_ = 0.0;
  double chargeAs_ = 0.0;
  double dischargeWs_ = 0.0;
  double chargeWs_ = 0.0;
  double pendingCurrent_ = 0.0;  // current of the last step, whose voltage comes next
  bool pending_ = false;
  double capacity_ = std::numeric_limits<double>::quiet_NaN();
  double fullSoc_ = 0.0;
  ConditionSpans empty_;
  ConditionSpans full_;
  ConditionSpans noDischarge_;
  ConditionSpans noCharge_;
  std::array<NonFinite, kOutputCount> nonFinite_{};
  long long powerSteps_ = 0;
  ConditionSpans clipped_;
  double clippedMax_kW_ = 0.0;
  double clippedWs_ = 0.0;
  ConditionSpans unreachable_;
};

}  // namespace kivra::internal::drive
