// modelDescription.xml of FMI 2.0 or 3.0 read with pugixml.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "description_file.h"

namespace kivra::internal::fmu_test {

struct ParsedVariable {
  std::string name, type, causality, variability, initial, unit, description;
  uint32_t value_reference = 0;
  std::optional<std::string> start;
  std::optional<std::string> min, max;
};

struct ParsedDescription {
  std::string fmi_version, model_name, token, model_identifier;
  std::map<std::string, std::string> co_simulation;        // attributes
  std::map<std::string, std::string> default_experiment;   // attributes
  std::vector<std::string> units;                          // defined under UnitDefinitions
  std::vector<std::string> units_without_base;             // defined without a BaseUnit
  std::vector<ParsedVariable> variables;
  std::vector<size_t> outputs;           // positions in variables, as listed
  std::vector<size_t> initial_unknowns;  // positions in variables, as listed

  DescriptionFile ToDescriptionFile() const;
};

bool ParseModelDescription(const std::string& xml, ParsedDescription& out, std::string& error);

}  // namespace kivra::internal::fmu_test
