// A whole cycle through one instance in C++: inputs built step by step from
// the schedule and stepped in batches; every `every`-th step's outputs (and
// states) kept.
#pragma once

#include <cstdint>

#include "input_schedule.h"
#include "kivra/kivra.h"

namespace kivra::python {

struct CycleRun {
  InputSchedule* schedule;
  int64_t steps;
  int64_t every;
  // Sampled rows: (steps + every - 1) / every of them.
  double* times;    // model time of each kept step
  double* outputs;  // rows x 13
  double* states;   // rows x 7 (the states at the start of the step), or null
};

inline int64_t SampledRows(int64_t steps, int64_t every) { return (steps + every - 1) / every; }

// Throws (api_error.h) when a step fails; call without the GIL.
void RunCycle(kivra_instance* instance, const CycleRun& run);

}  // namespace kivra::python
