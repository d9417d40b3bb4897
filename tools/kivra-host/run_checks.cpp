#include "run_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kivra/kivra_params.h"

namespace kivra::internal::host {

namespace {

constexpr double kOneDay = 86400.0;
constexpr double kFarBeyondCycle = 10.0;

std::string CounterName(const kivra_params* params) {
  if (params == nullptr) return "the built-in cell's charge counter";
  const std::string name = kivra_params_name(params);
  return name.empty() ? std::string("the parameter set's charge counter")
                      : "the charge counter of parameter set '" + name + "'";
}

// Empty when the counter's limit is the capacity.
std::string CapacityText(double capacity, double socInit, const std::string& where,
                         const kivra_params* params) {
  char buf[800];
  if (!(capacity > 0.0) || !std::isfinite(capacity)) {
    std::snprintf(buf, sizeof buf,
                  "capacity_Ah is %.6g%s, not a positive capacity: the SOC and what depends on "
                  "it will be NaN or infinite",
                  capacity, where.c_str());
    return buf;
  }
  const double capacity_As = 3600.0 * capacity;
  const double limit_As = kivra_params_charge_limit(params, capacity, nullptr);
  if (limit_As == capacity_As) return {};
  const double startSoc = std::min(socInit * capacity_As, limit_As) / capacity_As;
  const double fullSoc = limit_As / capacity_As;
  if (params == nullptr) {
    std::snprintf(buf, sizeof buf,
                  "capacity_Ah is %.6g%s, but the built-in cell's charge counter holds at most "
                  "15840 A*s (4.4 Ah) whatever the capacity: the SOC starts at %.6g (soc_init "
                  "%.6g) and reads %.6g when the counter is full. For another capacity run with "
                  "a parameter set whose charge limit follows it (--params "
                  "examples/params/builtin-scaled.json); with the built-in cell keep "
                  "capacity_Ah at 4.4",
                  capacity, where.c_str(), startSoc, socInit, fullSoc);
    return buf;
  }
  std::snprintf(buf, sizeof buf,
                "capacity_Ah is %.6g%s, but %s holds at most %.6g A*s (%.6g Ah) whatever the "
                "capacity: the SOC starts at %.6g (soc_init %.6g) and reads %.6g when the "
                "counter is full",
                capacity, where.c_str(), CounterName(params).c_str(), limit_As, limit_As / 3600.0,
                startSoc, socInit, fullSoc);
  return buf;
}

}  // namespace

std::vector<std::string> CapacityWarnings(const drive::CycleFacts& facts,
                                          const std::vector<drive::CycleColumn>& columns,
                                          const std::array<double, kInputCount>& constants,
                                          const kivra_params* params) {
  std::vector<std::string> warnings;
  const int capacityColumn = facts.ColumnForSlot(columns, kCapacityAh);
  const int socColumn = facts.ColumnForSlot(columns, kSocInit);
  double soc = constants[kSocInit];
  if (socColumn >= 0 && facts.constantValue[socColumn]) soc = *facts.constantValue[socColumn];
  std::string text;
  if (capacityColumn < 0) {
    text = CapacityText(constants[kCapacityAh], soc, "", params);
  } else if (const auto& value = facts.constantValue[capacityColumn]; value) {
    text = CapacityText(*value, soc, " (column capacity_Ah)", params);
  } else {
    int follows = 0;
    const double limit_As =
        kivra_params_charge_limit(params, constants[kCapacityAh], &follows);
    if (!follows) {
      char buf[400];
      std::snprintf(buf, sizeof buf,
                    "capacity_Ah varies over the cycle, but %s holds at most %.6g A*s (%.6g Ah) "
                    "whatever the capacity: the SOC does not follow the capacity",
                    CounterName(params).c_str(), limit_As, limit_As / 3600.0);
      text = buf;
    }
  }
  if (!text.empty()) warnings.push_back(text);
  return warnings;
}

std::string DurationWarning(double duration, const drive::CycleFacts& facts) {
  char buf[320];
  if (facts.rows > 1 && facts.endTime > 0.0 && duration > kFarBeyondCycle * facts.endTime) {
    std::snprintf(buf, sizeof buf,
                  "--duration %.6g s is %.3g times the length of %s (%.6g s); after its last "
                  "row the last values hold",
                  duration, duration / facts.endTime, facts.source.c_str(), facts.endTime);
    return buf;
  }
  if (duration > kOneDay) {
    std::snprintf(buf, sizeof buf, "--duration %.6g s is %.3g days of model time", duration,
                  duration / kOneDay);
    return buf;
  }
  return {};
}

}  // namespace kivra::internal::host
