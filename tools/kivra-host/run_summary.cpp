/*
 * Turns the figures that RunSummary::Add gathered step by step into the closing text report.
 * Finish has to run before Print, because a span that is still open is missing from both the count
 * and the total. Sums are held per step and get their physical units only when printed.
 */
#include "run_summary.h"

namespace kivra::host {

void ConditionSpans::Record(double end) {
  // Only the first four spans keep their bounds; later ones still add to count_ and total_, so
  // storage stays fixed.
  if (count_ < kListed) {
    starts_[count_] = start_;
    ends_[count_] = end;
  }
  ++count_;
  total_ += end - start_;
}

void ConditionSpans::Print(std::FILE* out, const char* label) const {
  std::fprintf(out, "  %-24s", label);
  if (count_ == 0) {
    std::fprintf(out, "never\n");
    return;
  }
  for (long long i = 0; i < count_ && i < kListed; ++i) {
    std::fprintf(out, "%s%.3f-%.3f s", i == 0 ? "" : ", ", starts_[i], ends_[i]);
  }
  // With 6 spans, four are listed, then "... (6 spans)", and the total covers all six.
  if (count_ > kListed) std::fprintf(out, ", ... (%lld spans)", count_);
  std::fprintf(out, "; %.3f s in all\n", total_);
}

void RunSummary::Finish(double endTime) {
  empty_.Close(endTime);
  full_.Close(endTime);
  noDischarge_.Close(endTime);
  noCharge_.Close(endTime);
}

void RunSummary::Print(std::FILE* out, const RunFacts& facts) const {
  const double simulated = static_cast<double>(steps_) * kStepSeconds;
  std::fprintf(out, "\nkivra-host summary%s\n", facts.interrupted ? " (interrupted)" : "");
  std::fprintf(out, "  %-24s%lld of %lld (%g s each)\n", "steps", steps_, facts.stepsPlanned,
               kStepSeconds);
  std::fprintf(out, "  %-24s%.3f s\n", "simulated time", simulated);
  std::fprintf(out, "  %-24s%.3f s\n", "wall time", facts.wallSeconds);
  if (facts.wallSeconds > 0.0) {
    std::fprintf(out, "  %-24s%.4g\n", "steps per second",
                 static_cast<double>(steps_) / facts.wallSeconds);
    std::fprintf(out, "  %-24s%.4g\n", "real-time factor", simulated / facts.wallSeconds);
  }
  // Without a step, the voltage and temperature extremes would still be infinite.
  if (steps_ > 0) {
    // Amp sums times the step length give A*s, and 3600 A*s make 1 Ah; watt sums likewise give
    // joules, 3.6e6 to the kWh.
    const double toAh = kStepSeconds / 3600.0;
    const double toKWh = kStepSeconds / 3.6e6;
    std::fprintf(out, "  %-24s%.6g -> %.6g\n", "SOC start -> end", socStart_, socEnd_);
    std::fprintf(out, "  %-24smin %.6g V, max %.6g V\n", "terminal voltage", voltsMin_,
                 voltsMax_);
    std::fprintf(out, "  %-24s%.6g C\n", "max temperature", tempMax_);
    std::fprintf(out, "  %-24sdischarged %.6g Ah, charged %.6g Ah\n", "charge throughput",
                 dischargeAmpSteps_ * toAh, chargeAmpSteps_ * toAh);
    std::fprintf(out, "  %-24sdischarged %.6g kWh, charged %.6g kWh\n", "energy throughput",
                 dischargeWattSteps_ * toKWh, chargeWattSteps_ * toKWh);
    empty_.Print(out, "charge counter empty");
    full_.Print(out, "charge counter full");
    noDischarge_.Print(out, "discharge limit zero");
    noCharge_.Print(out, "charge limit zero");
  }
  // matPath must not be null, as its first character is read; an empty one means no result file.
  std::fprintf(out, "  %-24s%s (%lld rows), %s\n", "written", facts.csvPath, facts.csvRows,
               facts.matPath[0] != '\0' ? facts.matPath : "no result file");
}

}  // namespace kivra::host
