// SI base-unit exponents, factor and offset of every unit the library's
// tables use, for the model description's UnitDefinitions.
#pragma once

#include <span>
#include <string>

namespace kivra::internal::fmu {

struct UnitDefinition {
  const char* name;
  int kg, m, s, A, K;
  double factor;
  double offset;
};

std::span<const UnitDefinition> KnownUnits();
// nullptr for a unit name this table lacks.
const UnitDefinition* FindUnit(const std::string& name);

}  // namespace kivra::internal::fmu
