// The keys of a parameter set: every breakpoint vector and table, by the
// dotted path under which a file holds it ("ocv.discharge_V"), with the rule
// its values follow and, for a table, the breakpoint vectors of its
// dimensions. The one description that validation, the file reader and the
// file writer all work from.
#pragma once

#include <cstdint>
#include <string>

namespace kivra::internal::params {

enum ParamKey : int {
  kOcvTemp,
  kOcvSoc,
  kOcvDischarge,
  kOcvCharge,
  kImpCurrent,
  kImpSoc,
  kImpTemp,
  kRsDischarge,
  kRsCharge,
  kRLongDischarge,
  kRLongCharge,
  kCLongDischarge,
  kCLongCharge,
  kRShortDischarge,
  kRShortCharge,
  kCShortDischarge,
  kCShortCharge,
  kEffTemp,
  kEffSoc,
  kEffCharge,
  kPlimTemp,
  kPlimSoc,
  kPlimDischarge,
  kPlimCharge,
  kFactorTemp,
  kFactorTempDischarge,
  kFactorTempCharge,
  kFactorSocDisSoc,
  kFactorSocDis,
  kFactorSocChgSoc,
  kFactorSocChg,
  kParamKeyCount,
};

enum class ValueRule {
  kBreakpoints,  // finite, strictly increasing, kMinBreakpoints ... kMaxBreakpoints values
  kFinite,
  kPositive,     // finite and > 0 (resistances, capacitances)
  kEfficiency,   // in (0, 1]
};

inline constexpr int kNoAxis = -1;

struct KeySpec {
  const char* group;  // first part of the path
  const char* name;   // second part
  ValueRule rule;
  int rank;           // 1 for breakpoints and curves, 2 or 3 for maps
  // The breakpoint vector of each dimension, outermost (slowest) first;
  // kNoAxis for a breakpoint vector itself.
  int axes[3];
  const char* unit;
  const char* meaning;
};

const KeySpec& KeyDef(int key);

// "group.name"
std::string KeyPath(int key);

// The scalar keys, at the top level of a file.
inline constexpr const char* kChargeLimitKey = "charge_limit_As";
inline constexpr const char* kChargeLimitFollowsCapacity = "follows_capacity";
inline constexpr const char* kThermalMassFloorKey = "thermal_mass_floor_JK";
inline constexpr const char* kHeatLagKey = "heat_lag_time_constant_s";

}  // namespace kivra::internal::params
