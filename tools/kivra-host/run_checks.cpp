#include "run_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kivra::host {

namespace {

constexpr double kOneDay = 86400.0;
constexpr double kFarBeyondCycle = 10.0;

std::string CapacityText(double capacity, double socInit, const std::string& where) {
  char buf[640];
  if (!(capacity > 0.0) || !std::isfinite(capacity)) {
    std::snprintf(buf, sizeof buf,
                  "capacity_Ah is %.6g%s, not a positive capacity: the SOC and what depends on "
                  "it will be NaN or infinite",
                  capacity, where.c_str());
    return buf;
  }
  const double capacity_As = 3600.0 * capacity;
  const double startSoc = std::min(socInit * capacity_As, drive::kChargeLimit_As) / capacity_As;
  const double fullSoc = drive::kChargeLimit_As / capacity_As;
  std::snprintf(buf, sizeof buf,
                "capacity_Ah is %.6g%s, but the built-in cell's charge counter holds at most "
                "15840 A*s (4.4 Ah) whatever the capacity: the SOC starts at %.6g (soc_init "
                "%.6g) and reads %.6g when the counter is full. For another capacity use a "
                "parameter set whose charge limit follows it (once parameter sets are "
                "available); with the built-in cell keep capacity_Ah at 4.4",
                capacity, where.c_str(), startSoc, socInit, fullSoc);
  return buf;
}

}  // namespace

std::vector<std::string> CapacityWarnings(const drive::CycleFacts& facts,
                                          const std::vector<drive::CycleColumn>& columns,
                                          const std::array<double, kInputCount>& constants) {
  std::vector<std::string> warnings;
  const int capacityColumn = facts.ColumnForSlot(columns, kCapacityAh);
  const int socColumn = facts.ColumnForSlot(columns, kSocInit);
  double soc = constants[kSocInit];
  if (socColumn >= 0 && facts.constantValue[socColumn]) soc = *facts.constantValue[socColumn];
  if (capacityColumn < 0) {
    const double capacity = constants[kCapacityAh];
    if (capacity != drive::kBuiltInCapacity_Ah) warnings.push_back(CapacityText(capacity, soc, ""));
  } else if (const auto& value = facts.constantValue[capacityColumn]; value) {
    if (*value != drive::kBuiltInCapacity_Ah) {
      warnings.push_back(CapacityText(*value, soc, " (column capacity_Ah)"));
    }
  } else {
    warnings.push_back(
        "capacity_Ah varies over the cycle, but the built-in cell's charge counter holds at "
        "most 15840 A*s (4.4 Ah) whatever the capacity: the SOC does not follow the capacity");
  }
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

}  // namespace kivra::host
