/*
 * Accumulates the figures of a run one model call at a time and renders them as summary lines.
 * AddStep and AddFinalPoint both go through AddPoint, which tracks extremes, non-finite outputs
 * and condition spans. A step's voltage arrives with the following call, so its energy is booked
 * then, from the current kept as pending. AddFinalPoint belongs last: it closes the open spans,
 * and the text shows closed spans only.
 */
#include "drive/run_metrics.h"

#include <cstdio>

namespace kivra::internal::drive {

namespace {

// A format with one conversion leaves b unused, which printf permits. Text beyond 159 characters
// is cut.
std::string Format(const char* format, double a, double b = 0.0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

// Like %.6g, with "nan" for any NaN (the C library may print "-nan").
std::string Num(double v) {
  if (std::isnan(v)) return "nan";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// Values start after two blanks and a 24-character label; an empty label makes a continuation
// line.
std::string Line(const char* label, const std::string& value) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "  %-24s", label);
  return buf + value + "\n";
}

}  // namespace

// Acts on changes only. False at 1.0, true at 2.0 and 2.5, then false at 3.0 records the one span
// 2.0 to 3.0.
void ConditionSpans::Update(bool holds, double t) {
  if (holds == active_) return;
  if (holds) {
    start_ = t;
  } else {
    Record(t);
  }
  active_ = holds;
}

// Ends a span still open at t; a second call adds nothing, as active_ is then false.
void ConditionSpans::Close(double t) {
  if (active_) Record(t);
  active_ = false;
}

// From the fifth span on, only the count and the total time grow; the start and end are not kept.
void ConditionSpans::Record(double end) {
  if (count_ < kListed) {
    starts_[count_] = start_;
    ends_[count_] = end;
  }
  ++count_;
  total_ += end - start_;
}

std::string ConditionSpans::Text() const {
  if (count_ == 0) return "never";
  std::string text;
  for (long long i = 0; i < count_ && i < kListed; ++i) {
    text += Format(i == 0 ? "%.3f-%.3f s" : ", %.3f-%.3f s", starts_[i], ends_[i]);
  }
  if (count_ > kListed) text += ", ... (" + std::to_string(count_) + " spans)";
  return text + Format("; %.3f s in all", total_);
}

void RunMetrics::AddPoint(double t, const double* inputs, const double* outputs) {
  const double soc = outputs[kOutSoc];
  // points_ is raised at the end of this method, so it is 0 throughout the first call.
  if (points_ == 0) socStart_ = soc;
  socEnd_ = soc;
  // The first call reports the model's held start voltage, not a result.
  if (points_ > 0) {
    const double volts = outputs[kOutVolts];
    // A NaN voltage fails both comparisons and leaves the extremes as they were.
    if (volts < voltsMin_) voltsMin_ = volts;
    if (volts > voltsMax_) voltsMax_ = volts;
    // The voltage of the step before, with the current it carried.
    if (pending_) {
      if (pendingCurrent_ > 0.0) dischargeWs_ += (pendingCurrent_ * volts) * kStepSeconds;
      // Charging current is negative, so subtracting makes the sum grow: -50 A at 300 V adds 15000
      // W times the step length.
      if (pendingCurrent_ < 0.0) chargeWs_ -= (pendingCurrent_ * volts) * kStepSeconds;
    }
  }
  if (outputs[kOutTemp] > tempMax_) tempMax_ = outputs[kOutTemp];
  for (int i = 0; i < kOutputCount; ++i) {
    const double v = outputs[i];
    if (std::isfinite(v)) continue;
    NonFinite& n = nonFinite_[i];
    if (!n.seen) {
      // The time is that of the first bad value of either kind; the two flags below go on
      // collecting kinds.
      n.seen = true;
      n.firstTime = t;
    }
    if (std::isnan(v)) {
      n.nan = true;
    } else {
      n.infinite = true;
    }
  }
  // The counter is full when it holds its limit, which as a state of charge
  // depends on the capacity input.
  if (!(inputs[kCapacityAh] == capacity_)) {
    // capacity_ starts as NaN, which equals nothing, so the first call always gets here. A limit
    // of 15840 A.s at 4.4 Ah would give 15840 / (3600 * 4.4) = 1.
    capacity_ = inputs[kCapacityAh];
    fullSoc_ = chargeLimit_(capacity_) / (3600.0 * capacity_);
  }
  empty_.Update(soc <= 0.0, t);
  full_.Update(soc >= fullSoc_, t);
  noDischarge_.Update(outputs[kOutMaxDischarge] <= 0.0, t);
  // Charge power is negative, hence the comparison opposite to the discharge limit's.
  noCharge_.Update(outputs[kOutMaxCharge] >= 0.0, t);
  ++points_;
}

void RunMetrics::AddStep(double t, const double* inputs, const double* outputs) {
  // Must come before pendingCurrent_ is overwritten, since it pairs this call's voltage with the
  // previous step's current.
  AddPoint(t, inputs, outputs);
  ++steps_;
  const double current = outputs[kOutCurrent];
  if (current > 0.0) dischargeAs_ += current * kStepSeconds;
  if (current < 0.0) chargeAs_ -= current * kStepSeconds;
  pendingCurrent_ = current;
  pending_ = true;
}

void RunMetrics::AddFinalPoint(double t, const double* inputs, const double* outputs) {
  AddPoint(t, inputs, outputs);
  // The last step's energy has just been booked; this call's own current adds neither charge nor
  // energy.
  pending_ = false;
  for (ConditionSpans* s : {&empty_, &full_, &noDischarge_, &noCharge_, &clipped_, &unreachable_}) {
    s->Close(t);
  }
}

void RunMetrics::AddPower(double t, const PowerStep& power) {
  ++powerSteps_;
  clipped_.Update(power.clipped, t);
  unreachable_.Update(power.unreachable, t);
  if (power.clipped) {
    // The shortfall counts alike in both directions: 10 kW cut to 8 kW, or -10 kW to -8 kW, adds
    // 2000 W times the step length.
    const double by = std::fabs(power.demand_kW - power.applied_kW);
    if (by > clippedMax_kW_) clippedMax_kW_ = by;
    clippedWs_ += (by * 1000.0) * kStepSeconds;
  }
}

bool RunMetrics::anyNonFinite() const {
  for (const NonFinite& n : nonFinite_) {
    if (n.seen) return true;
  }
  return false;
}

std::string RunMetrics::Text() const {
  if (points_ == 0) return "";
  std::string text;
  text += Line("SOC start -> end", Num(socStart_) + " -> " + Num(socEnd_));
  // The extremes start at +inf and -inf, so a minimum above the maximum means that no voltage
  // passed a comparison.
  text += Line("terminal voltage",
               points_ == 1 ? std::string("none reported (one call only)")
               : voltsMin_ > voltsMax_
                   ? std::string("no finite value")
                   : "min " + Num(voltsMin_) + " V, max " + Num(voltsMax_) + " V");
  text += Line("max temperature",
               std::isinf(tempMax_) && tempMax_ < 0 ? std::string("no finite value")
                                                    : Num(tempMax_) + " C");
  text += Line("charge throughput",
               Format("discharged %.6g Ah, charged %.6g Ah", dischargedAh(), chargedAh()));
  text += Line("energy throughput",
               Format("discharged %.6g kWh, charged %.6g kWh", dischargedKWh(), chargedKWh()));
  text += Line("charge counter empty", empty_.Text());
  text += Line("charge counter full", full_.Text());
  text += Line("discharge limit zero", noDischarge_.Text());
  text += Line("charge limit zero", noCharge_.Text());
  if (powerSteps_ > 0) {
    text += Line("demand clipped", clipped_.Text());
    if (clipped_.count() > 0) {
      text += Line("", Format("by up to %.6g kW, %.6g kWh not delivered", clippedMax_kW_,
                              clippedKWh()));
    }
    text += Line("demand out of reach", unreachable_.Text());
  }
  bool any = false;
  for (int i = 0; i < kOutputCount; ++i) {
    const NonFinite& n = nonFinite_[i];
    if (!n.seen) continue;
    const char* kind = n.nan && n.infinite ? "NaN and infinite" : n.nan ? "NaN" : "infinite";
    // The label goes on the first affected output only; later ones line up beneath it.
    text += Line(any ? "" : "non-finite outputs",
                 std::string(kOutputNames[i]) + ": " + kind + Format(" from %.3f s", n.firstTime));
    any = true;
  }
  if (!any) text += Line("non-finite outputs", "none");
  return text;
}

}  // namespace kivra::internal::drive
