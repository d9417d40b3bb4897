// A whole cycle through one instance in C++, played by the shared cycle
// loop (drive::CycleDriver): inputs from its schedule, stepped in batches of
// the C API (one step at a time when a power demand needs the last outputs),
// the run's figures from its metrics, every `every`-th step kept, and the
// closing evaluation at the final time as the last row.
#pragma once

#include <cstdint>
#include <vector>

#include "drive/cycle.h"
#include "drive/input_schedule.h"
#include "drive/power_demand.h"
#include "drive/run_metrics.h"
#include "interrupt_check.h"
#include "kivra/kivra.h"

namespace kivra::internal::python {

struct CycleRun {
  drive::RowSource* cycle;
  std::array<double, KIVRA_INPUT_COUNT> constants;  // inputs the cycle does not give
  drive::Interpolation interpolation;
  drive::PowerLimits powerLimits;
  drive::ChargeLimitRule chargeLimit;  // of the instance's parameter set
  int64_t steps;
  int64_t every;
  // Kept rows: every `every`-th step from the first, then the final time.
  double* times;    // KeptRows() of them
  double* outputs;  // KeptRows() x 13
  double* ambient;  // KeptRows(): the ambient temperature each kept row was computed with
  double* states;   // KeptRows() x 7 (the states at each kept time), or null
  // Ends the run early (with its closing call) on Ctrl-C; may be null.
  InterruptCheck* interrupt;
};

inline int64_t KeptRows(int64_t steps, int64_t every) { return (steps + every - 1) / every + 1; }

// Plays the cycle; throws (api_error.h) when a call fails. Call without the GIL.
drive::RunMetrics RunCycle(kivra_instance* instance, const CycleRun& run);

}  // namespace kivra::internal::python
