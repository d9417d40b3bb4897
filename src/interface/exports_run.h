// The run the eleven exports drive: the default instance's model once
// gt_sim_initialize has succeeded.
#pragma once

#include <cstdint>

namespace kivra::internal {

struct SimModel;

// Null until the first successful initialization, then the default
// instance's model.
extern SimModel* currentModel;

// The exports' port queries answer these counts.
inline constexpr int32_t hostInputCount = 0;
inline constexpr int32_t hostOutputCount = 0;

}  // namespace kivra::internal