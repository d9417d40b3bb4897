/*
 * Holds a compile-time table giving each unit as exponents of kg, m, s, A and K with a factor and
 * an offset, handed out whole by KnownUnits or one row at a time by FindUnit.
 */
#include "fmu/describe/unit_definitions.h"

#include <array>

namespace kivra::internal::fmu {

namespace {

// value in SI = factor x value + offset
constexpr std::array kUnits{
    UnitDefinition{"1", 0, 0, 0, 0, 0, 1.0, 0.0},
    UnitDefinition{"s", 0, 0, 1, 0, 0, 1.0, 0.0},
    UnitDefinition{"A", 0, 0, 0, 1, 0, 1.0, 0.0},
    UnitDefinition{"A.s", 0, 0, 1, 1, 0, 1.0, 0.0},
    UnitDefinition{"Ah", 0, 0, 1, 1, 0, 3600.0, 0.0},
    UnitDefinition{"V", 1, 2, -3, -1, 0, 1.0, 0.0},
    UnitDefinition{"V/s", 1, 2, -4, -1, 0, 1.0, 0.0},
    UnitDefinition{"Ohm", 1, 2, -3, -2, 0, 1.0, 0.0},
    UnitDefinition{"W", 1, 2, -3, 0, 0, 1.0, 0.0},
    UnitDefinition{"kW", 1, 2, -3, 0, 0, 1000.0, 0.0},
    UnitDefinition{"kW.s", 1, 2, -2, 0, 0, 1000.0, 0.0},
    UnitDefinition{"J/K", 1, 2, -2, 0, -1, 1.0, 0.0},
    UnitDefinition{"W/K", 1, 2, -3, 0, -1, 1.0, 0.0},
    UnitDefinition{"degC", 0, 0, 0, 0, 1, 1.0, 273.15},
    UnitDefinition{"K/s", 0, 0, -1, 0, 1, 1.0, 0.0},
};

}  // namespace

std::span<const UnitDefinition> KnownUnits() { return kUnits; }

// Compares characters, not pointers, so case matters: "kW" is found, "KW" gives nullptr. The
// result points into the static table and must not be freed.
const UnitDefinition* FindUnit(const std::string& name) {
  for (const UnitDefinition& unit : kUnits) {
    if (name == unit.name) return &unit;
  }
  return nullptr;
}

}  // namespace kivra::internal::fmu
