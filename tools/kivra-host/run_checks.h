// Warnings about a run that will not do what its settings suggest, given
// before it starts.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "drive/cycle.h"
#include "drive/signals.h"

namespace kivra::host {

// capacity_Ah other than the built-in cell's 4.4 Ah: its charge counter
// keeps the 4.4 Ah limit, so the state of charge does not scale.
std::vector<std::string> CapacityWarnings(const drive::CycleFacts& facts,
                                          const std::vector<drive::CycleColumn>& columns,
                                          const std::array<double, kInputCount>& constants);

// A duration far beyond the cycle or beyond a day; empty when it is neither.
std::string DurationWarning(double duration, const drive::CycleFacts& facts);

}  // namespace kivra::host
