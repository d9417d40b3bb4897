// Figures of a run, gathered step by step and printed at the end.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "host_signals.h"

namespace kivra::host {

// Spans of model time in which a condition held.
class ConditionSpans {
 public:
  void Update(bool holds, double t) {
    if (holds == active_) return;
    if (holds) {
      start_ = t;
    } else {
      Record(t);
    }
    active_ = holds;
  }
  void Close(double t) {
    if (active_) Record(t);
    active_ = false;
  }
  // "none", or the first few spans and the total time.
  void Print(std::FILE* out, const char* label) const;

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

struct RunFacts {
  long long stepsPlanned = 0;
  double wallSeconds = 0.0;
  bool interrupted = false;
  long long csvRows = 0;
  const char* csvPath = "";
  const char* matPath = "";
};

class RunSummary {
 public:
  // One step whose outputs belong to model time t.
  void Add(double t, const double* inputs, const double* outputs) {
    const double soc = outputs[kOutSoc];
    if (steps_ == 0) socStart_ = soc;
    ++steps_;
    socEnd_ = soc;
    const double volts = outputs[kOutVolts];
    if (volts < voltsMin_) voltsMin_ = volts;
    if (volts > voltsMax_) voltsMax_ = volts;
    if (outputs[kOutTemp] > tempMax_) tempMax_ = outputs[kOutTemp];
    const double current = outputs[kOutCurrent];
    if (current > 0.0) {
      dischargeAmpSteps_ += current;
      dischargeWattSteps_ += current * volts;
    } else if (current < 0.0) {
      chargeAmpSteps_ -= current;
      chargeWattSteps_ -= current * volts;
    }
    // The counter is full when it holds its fixed limit, which as a state of
    // charge depends on the capacity input.
    if (!(inputs[kCapacity] == capacity_)) {
      capacity_ = inputs[kCapacity];
      fullSoc_ = kChargeLimit_As / (3600.0 * capacity_);
    }
    empty_.Update(soc <= 0.0, t);
    full_.Update(soc >= fullSoc_, t);
    noDischarge_.Update(outputs[kOutMaxDischarge] <= 0.0, t);
    noCharge_.Update(outputs[kOutMaxCharge] >= 0.0, t);
  }

  // Closes the spans at the end of the last step.
  void Finish(double endTime);
  void Print(std::FILE* out, const RunFacts& facts) const;

  long long steps() const { return steps_; }

 private:
  // Upper limit of the model's charge counter, A*s (4.4 Ah as a double product).
  static constexpr double kChargeLimit_As = 15840.000000000002;

  long long steps_ = 0;
  double socStart_ = 0.0;
  double socEnd_ = 0.0;
  double voltsMin_ = std::numeric_limits<double>::infinity();
  double voltsMax_ = -std::numeric_limits<double>::infinity();
  double tempMax_ = -std::numeric_limits<double>::infinity();
  double dischargeAmpSteps_ = 0.0;
  double dischargeWattSteps_ = 0.0;
  double chargeAmpSteps_ = 0.0;
  double chargeWattSteps_ = 0.0;
  double capacity_ = std::numeric_limits<double>::quiet_NaN();
  double fullSoc_ = 0.0;
  ConditionSpans empty_;
  ConditionSpans full_;
  ConditionSpans noDischarge_;
  ConditionSpans noCharge_;
};

}  // namespace kivra::host
