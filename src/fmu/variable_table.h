// The FMU's variables: what only FMI needs to know about each one (value
// reference, causality, variability), joined at run time with the name, unit,
// description and default value from the library's own variable tables. The
// model description, the documentation and the binary's get/set code all read
// this one table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "model/step_size.h"

namespace kivra::internal::fmu {

// Where a variable's value lives.
enum class Source {
  kTime,        // the FMU's model time
  kInput,       // an input of the library (index into its input array)
  kOutput,      // an output of the library
  kState,       // one of the seven states
  kSignal,      // an internal signal
  kResultFile,  // the path of the optional result MAT-file (a string)
  kParameterFile,  // the path of the cell's JSON parameter set (a string)
};

enum class Causality { kIndependent, kInput, kParameter, kOutput, kLocal };
enum class Variability { kFixed, kTunable, kDiscrete, kContinuous };

// One row of the FMI-only table.
struct VariableSpec {
  const char* name;      // the FMI name
  const char* api_name;  // the name in the library's table (nullptr: same as name)
  Source source;
  uint32_t value_reference;
  Causality causality;
  Variability variability;
  const char* note;  // added to the library's description (nullptr: nothing)
};

// A row joined with the library's tables.
struct Variable {
  const VariableSpec* fmiRow;
  int32_t index;  // position in the library's array of its source (-1 for time, file)
  std::string name;
  std::string unit;  // "" for dimensionless
  std::string description;
  bool is_string;
  bool is_integer;  // a count: fmi2 Integer, fmi3 Int32
  bool has_start;
  double start;  // the library's default for inputs and parameters
  std::string string_start;  // the start value of a string
  // Outputs: the inputs whose values at a communication point the output at
  // that point depends on ("|"-separated FMI names; "" for none).
  std::string depends_on;
  // The range the model computes with (the library's input ranges), where
  // it has one; values outside are refused.
  std::optional<double> min, max;
};

// The FMI-only rows, in model-description order.
std::span<const VariableSpec> VariableSpecs();

// Every variable, joined. Empty with *problem set when a row names something
// the library does not have (a build whose tables disagree: nothing may run).
std::span<const Variable> Variables(const std::string** problem = nullptr);

// The variable with this value reference, or nullptr.
const Variable* FindVariable(uint32_t value_reference);

// Rounding allowed in a master's communication point, relative to the point,
// beyond half an internal step from the model's grid.
inline constexpr double kGridTolerance = 1e-12;

const char* CausalityName(Causality causality);
const char* VariabilityName(Variability variability);

}  // namespace kivra::internal::fmu
