// Warnings about a run that will not do what its settings suggest, given
// before it starts.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "drive/cycle.h"
#include "drive/signals.h"
#include "kivra/kivra.h"

namespace kivra::internal::host {

// "kivra-host: warning: TEXT" on standard error.
void Warn(const std::string& text);

// The capacity warning of a run with this capacity and soc_init throughout
// (params null: the built-in cell); empty when there is none.
std::string CapacityWarning(double capacity, double socInit, const kivra_params* params);

// A capacity_Ah that is not positive, or whose charge counter keeps a
// limit other than the capacity in the run's parameter set (params; null:
// the built-in cell), so that the state of charge does not scale.
std::vector<std::string> CapacityWarnings(const drive::CycleFacts& facts,
                                          const std::vector<drive::CycleColumn>& columns,
                                          const std::array<double, kInputCount>& constants,
                                          const kivra_params* params);

// A duration far beyond the cycle or beyond a day; empty when it is neither.
std::string DurationWarning(double duration, const drive::CycleFacts& facts);

}  // namespace kivra::internal::host
