// Names, units, descriptions and default values of the model's variables:
// the one table every door (API, FMU, Python, host) reads.
#pragma once

#include <cstdint>

#include "kivra/kivra.h"

namespace kivra {

// name, unit ("" for dimensionless), description: the public record itself,
// so the API hands out these tables as they are.
using VariableInfo = kivra_variable_info;

inline constexpr int kInputVariableCount = 14;
inline constexpr int kOutputVariableCount = 13;
inline constexpr int kStateVariableCount = 7;
// The signals of BatterySignals after host_in, in record order.
inline constexpr int kSignalVariableCount = 19;

extern const VariableInfo kInputVariables[kInputVariableCount];
extern const VariableInfo kOutputVariables[kOutputVariableCount];
extern const VariableInfo kStateVariables[kStateVariableCount];
extern const VariableInfo kSignalVariables[kSignalVariableCount];

// The inputs a new instance starts from: a 4.4 Ah, 8-series pack at SOC 0.5
// and 25 degC with no current.
extern const double kInputDefaults[kInputVariableCount];

// Position of the input with this name, -1 when none has it.
int32_t FindInput(const char* name);

}  // namespace kivra
