#include "cycle_run.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "api_error.h"
#include "drive/cycle_driver.h"

namespace kivra::python {

namespace {

constexpr int kInputs = KIVRA_INPUT_COUNT;
constexpr int kOutputs = KIVRA_OUTPUT_COUNT;
constexpr int kStates = KIVRA_STATE_COUNT;
// Steps per batch call: the input and output blocks stay in the L2 cache.
constexpr int64_t kBatch = 1024;

class Recorder {
 public:
  Recorder(kivra_instance* instance, const CycleRun& run) : instance_(instance), run_(run) {
    Check(kivra_get_step_count(instance, &firstStep_), instance, "cannot read the step count");
  }

  // The states belong to the start of step `step` (0-based): read them
  // before it runs.
  void StatesBefore(int64_t step) {
    if (run_.states != nullptr && step % run_.every == 0) ReadStates(Row(step));
  }
  bool Kept(int64_t step) const { return step % run_.every == 0; }
  void Keep(int64_t step, const double* inputs, const double* outputs) {
    const int64_t row = step == run_.steps ? KeptRows(run_.steps, run_.every) - 1 : Row(step);
    run_.times[row] = static_cast<double>(firstStep_ + static_cast<uint64_t>(step)) *
                      KIVRA_STEP_SIZE;
    std::memcpy(run_.outputs + row * kOutputs, outputs, sizeof(double) * kOutputs);
    std::memcpy(run_.inputs + row * kInputs, inputs, sizeof(double) * kInputs);
  }
  void FinalStates() {
    if (run_.states != nullptr) ReadStates(KeptRows(run_.steps, run_.every) - 1);
  }

  void Step(const double* inputs, double* outputs, int64_t n, int64_t firstStep) {
    int64_t done = 0;
    const kivra_status status = kivra_step_batch(instance_, inputs, outputs, n, &done);
    if (status != KIVRA_OK) {
      Check(status, instance_, ("step " + std::to_string(firstStep + done + 1) + " failed").c_str());
    }
  }
  // The closing call: the outputs at the final time, without a step.
  void Evaluate(const double* inputs, double* outputs) {
    Check(kivra_set_inputs(instance_, inputs, kInputs), instance_, "cannot set the inputs");
    Check(kivra_evaluate(instance_, outputs), instance_, "the closing evaluation failed");
  }

 private:
  int64_t Row(int64_t step) const { return step / run_.every; }
  void ReadStates(int64_t row) {
    Check(kivra_get_states(instance_, run_.states + row * kStates, kStates), instance_,
          "cannot read the states");
  }

  kivra_instance* instance_;
  const CycleRun& run_;
  uint64_t firstStep_ = 0;
};

double StepTime(int64_t step) { return static_cast<double>(step) * KIVRA_STEP_SIZE; }

// A power demand: each step's current comes from the outputs of the steps
// before, so the steps go one at a time through the cycle driver.
drive::RunMetrics RunWithPower(Recorder& recorder, drive::InputSchedule& schedule,
                               const CycleRun& run) {
  drive::CycleDriver driver(schedule, run.powerLimits);
  std::array<double, kOutputs> outputs{};
  for (int64_t i = 0; i < run.steps; ++i) {
    const double t = StepTime(i);
    const double* inputs = driver.InputsAt(t);
    recorder.StatesBefore(i);
    recorder.Step(inputs, outputs.data(), 1, i);
    driver.Record(t, outputs.data(), false);
    if (recorder.Kept(i)) recorder.Keep(i, inputs, outputs.data());
  }
  const double t = StepTime(run.steps);
  const double* inputs = driver.InputsAt(t);
  recorder.Evaluate(inputs, outputs.data());
  driver.Record(t, outputs.data(), true);
  recorder.Keep(run.steps, inputs, outputs.data());
  recorder.FinalStates();
  return driver.metrics();
}

// No power demand: the inputs do not depend on the outputs, so the schedule
// fills a block of steps and the API steps it in one call.
drive::RunMetrics RunInBatches(Recorder& recorder, drive::InputSchedule& schedule,
                               const CycleRun& run) {
  drive::RunMetrics metrics;
  std::vector<double> inputs(kBatch * kInputs);
  std::vector<double> outputs(kBatch * kOutputs);
  for (int64_t i = 0; i < run.steps;) {
    int64_t n = std::min(kBatch, run.steps - i);
    if (run.states != nullptr) {
      // States are read between steps: a batch ends before the next kept step.
      recorder.StatesBefore(i);
      n = std::min(n, (i / run.every + 1) * run.every - i);
    }
    for (int64_t j = 0; j < n; ++j) {
      std::memcpy(&inputs[j * kInputs], schedule.At(StepTime(i + j)), sizeof(double) * kInputs);
    }
    recorder.Step(inputs.data(), outputs.data(), n, i);
    for (int64_t j = 0; j < n; ++j) {
      const double* out = &outputs[j * kOutputs];
      metrics.AddStep(StepTime(i + j), &inputs[j * kInputs], out);
      if (recorder.Kept(i + j)) recorder.Keep(i + j, &inputs[j * kInputs], out);
    }
    i += n;
  }
  const double t = StepTime(run.steps);
  std::array<double, kInputs> last{};
  std::memcpy(last.data(), schedule.At(t), sizeof(double) * kInputs);
  std::array<double, kOutputs> out{};
  recorder.Evaluate(last.data(), out.data());
  metrics.AddFinalPoint(t, last.data(), out.data());
  recorder.Keep(run.steps, last.data(), out.data());
  recorder.FinalStates();
  return metrics;
}

}  // namespace

drive::RunMetrics RunCycle(kivra_instance* instance, const CycleRun& run) {
  Recorder recorder(instance, run);
  run.cycle->Rewind();
  drive::InputSchedule schedule(*run.cycle, run.constants, run.interpolation);
  bool power = false;
  for (const drive::CycleColumn& c : run.cycle->columns()) power = power || c.isPower;
  return power ? RunWithPower(recorder, schedule, run) : RunInBatches(recorder, schedule, run);
}

}  // namespace kivra::python
