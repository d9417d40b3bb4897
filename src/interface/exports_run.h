// The run the eleven exports drive: the default instance's model once
// gt_sim_initialize has succeeded.
#pragma once

#include <atomic>
#include <cstdint>

namespace kivra::internal {

struct SimModel;

// Null until the first successful initialization, then the default
// instance's model. Read by the exports through CurrentModel(): another
// thread may be initializing.
extern SimModel* currentModel;

inline SimModel* CurrentModel() {
  return std::atomic_ref<SimModel*>(currentModel).load(std::memory_order_acquire);
}

// Parameter-tuning calls under way. Initialize and terminate claim the run
// first and then refuse while any is; a tuning call that finds the run
// claimed answers as before initialization.
extern std::atomic<int32_t> tuningCalls;

// The exports' port queries answer these counts.
inline constexpr int32_t hostInputCount = 0;
inline constexpr int32_t hostOutputCount = 0;

}  // namespace kivra::internal
