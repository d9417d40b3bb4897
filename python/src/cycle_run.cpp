#include "cycle_run.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "api_error.h"

namespace kivra::python {

namespace {
constexpr int kOutputCount = KIVRA_OUTPUT_COUNT;
constexpr int kStateCount = KIVRA_STATE_COUNT;
constexpr int kOutVolts = 1;
// Steps per batch call: the input and output blocks stay in the L2 cache.
constexpr int64_t kBatch = 1024;
}  // namespace

void RunCycle(kivra_instance* instance, const CycleRun& run) {
  InputSchedule& schedule = *run.schedule;
  uint64_t firstStep = 0;
  Check(kivra_get_step_count(instance, &firstStep), instance, "cannot read the step count");

  // A power column needs the voltage of the step before: the instance's last
  // output, or a guess when it has not stepped yet.
  const bool perStep = schedule.hasPower();
  double lastVolts = 0.0;
  if (perStep) {
    if (firstStep == 0) {
      lastVolts = schedule.InitialVoltsGuess();
    } else {
      std::array<double, kOutputCount> last{};
      Check(kivra_get_outputs(instance, last.data(), kOutputCount), instance,
            "cannot read the outputs");
      lastVolts = last[kOutVolts];
    }
  }

  std::vector<double> inputs(kBatch * kInputCount);
  std::vector<double> outputs(kBatch * kOutputCount);
  for (int64_t i = 0; i < run.steps;) {
    int64_t n = std::min(kBatch, run.steps - i);
    if (perStep) n = 1;
    if (run.states != nullptr) {
      // States are read between steps: a batch ends before the next kept step.
      if (i % run.every == 0) {
        Check(kivra_get_states(instance, run.states + (i / run.every) * kStateCount, kStateCount),
              instance, "cannot read the states");
      }
      n = std::min(n, (i / run.every + 1) * run.every - i);
    }
    for (int64_t j = 0; j < n; ++j) {
      const double t = static_cast<double>(i + j) * KIVRA_STEP_SIZE;
      std::memcpy(&inputs[j * kInputCount], schedule.At(t, lastVolts), sizeof(double) * kInputCount);
    }
    int64_t done = 0;
    const kivra_status status =
        kivra_step_batch(instance, inputs.data(), outputs.data(), n, &done);
    if (status != KIVRA_OK) {
      Check(status, instance, ("step " + std::to_string(i + done + 1) + " failed").c_str());
    }
    for (int64_t j = (run.every - i % run.every) % run.every; j < n; j += run.every) {
      const int64_t row = (i + j) / run.every;
      run.times[row] = static_cast<double>(firstStep + static_cast<uint64_t>(i + j)) *
                       KIVRA_STEP_SIZE;
      std::memcpy(run.outputs + row * kOutputCount, &outputs[j * kOutputCount],
                  sizeof(double) * kOutputCount);
    }
    if (perStep) lastVolts = outputs[kOutVolts];
    i += n;
  }
}

}  // namespace kivra::python
