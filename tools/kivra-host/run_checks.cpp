/*
 * Builds warning texts about capacity and duration, and prints those handed to Warn. The capacity
 * checks settle which capacity and initial state of charge apply, then leave the judgement and
 * wording to the library's kivra_params_capacity_warning; an empty string means there is nothing
 * to warn about.
 */
#include "run_checks.h"

#include <cstdio>

#include "kivra/kivra_params.h"

namespace kivra::internal::host {

namespace {

constexpr double kOneDay = 86400.0;
constexpr double kFarBeyondCycle = 10.0;

// The host's advice on sets whose charge limit follows the capacity.
constexpr const char* kParamsHint = "--params examples/params/builtin-scaled.json";

std::string CapacityText(double capacity, double socInit, bool varies, const char* source,
                         const kivra_params* params) {
  char buf[1200];
  const size_t n = kivra_params_capacity_warning(params, capacity, socInit, varies ? 1 : 0,
                                                 source, kParamsHint, buf, sizeof buf);
  // A returned length of 1200 or more is cut to 1199, so the string is never built from beyond
  // buf.
  return std::string(buf, n < sizeof buf ? n : sizeof buf - 1);
}

}  // namespace

void Warn(const std::string& text) { std::fprintf(stderr, "kivra-host: warning: %s\n", text.c_str()); }

std::string CapacityWarning(double capacity, double socInit, const kivra_params* params) {
  return CapacityText(capacity, socInit, false, nullptr, params);
}

std::vector<std::string> CapacityWarnings(const drive::CycleFacts& facts,
                                          const std::vector<drive::CycleColumn>& columns,
                                          const std::array<double, kInputCount>& constants,
                                          const kivra_params* params) {
  std::vector<std::string> warnings;
  const int capacityColumn = facts.ColumnForSlot(columns, kCapacityAh);
  const int socColumn = facts.ColumnForSlot(columns, kSocInit);
  double soc = constants[kSocInit];
  // A constant column overrides the setting; with a varying column, the value from constants is
  // used.
  if (socColumn >= 0 && facts.constantValue[socColumn]) soc = *facts.constantValue[socColumn];
  std::string text;
  // Three cases: no capacity column uses the setting, a constant column uses its value and is
  // named as the source, and a varying column passes the setting with the varies flag.
  if (capacityColumn < 0) {
    text = CapacityText(constants[kCapacityAh], soc, false, nullptr, params);
  } else if (const auto& value = facts.constantValue[capacityColumn]; value) {
    text = CapacityText(*value, soc, false, "column capacity_Ah", params);
  } else {
    text = CapacityText(constants[kCapacityAh], soc, true, nullptr, params);
  }
  if (!text.empty()) warnings.push_back(text);
  return warnings;
}

std::string DurationWarning(double duration, const drive::CycleFacts& facts) {
  char buf[320];
  // endTime must be positive because it divides below. With a 100 s cycle, 1000 s gives no warning
  // here but 1001 s does. This test precedes the one-day test, so a run that meets both gets only
  // this message.
  if (facts.rows > 1 && facts.endTime > 0.0 && duration > kFarBeyondCycle * facts.endTime) {
    std::snprintf(buf, sizeof buf,
                  "--duration %.6g s is %.3g times the length of %s (%.6g s); after its last "
                  "row the last values hold",
                  duration, duration / facts.endTime, facts.source.c_str(), facts.endTime);
    return buf;
  }
  // Exactly 86400 s passes without a warning; 172800 s is reported as 2 days.
  if (duration > kOneDay) {
    std::snprintf(buf, sizeof buf, "--duration %.6g s is %.3g days of model time", duration,
                  duration / kOneDay);
    return buf;
  }
  return {};
}

}  // namespace kivra::internal::host
