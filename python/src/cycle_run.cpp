#include "cycle_run.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "api_error.h"
#include "drive/cycle_driver.h"
#include "model/step_size.h"
#include "model/variables.h"

namespace kivra::internal::python {

namespace {

constexpr int kInputs = KIVRA_INPUT_COUNT;
constexpr int kOutputs = KIVRA_OUTPUT_COUNT;
constexpr int kStates = KIVRA_STATE_COUNT;
// Steps per batch call: the input and output blocks stay in the L2 cache.
constexpr int64_t kBatch = 1024;

// The instance as the cycle driver steps it: blocks of steps through the
// batch call, the closing call as an evaluation without a step; keeps every
// `every`-th step's row and the states at the start of each kept step.
class Stepper {
 public:
  Stepper(kivra_instance* instance, const CycleRun& run) : instance_(instance), run_(run) {
    Check(kivra_get_step_count(instance, &firstStep_), instance, "cannot read the step count");
  }

  long long BlockLength(long long first, long long most) {
    first_ = first;
    long long n = std::min<long long>(kBatch, most);
    if (run_.states != nullptr) {
      // States are read between steps: a block ends before the next kept step.
      if (first % run_.every == 0) ReadStates(first / run_.every);
      n = std::min<long long>(n, (first / run_.every + 1) * run_.every - first);
    }
    return n;
  }
  bool Step(const double* inputs, double* outputs, long long n) {
    int64_t done = 0;
    const kivra_status status = kivra_step_batch(instance_, inputs, outputs, n, &done);
    stepped_ += done;
    if (status != KIVRA_OK) {
      Check(status, instance_, ("step " + std::to_string(first_ + done + 1) + " failed").c_str());
    }
    return true;
  }
  bool Close(const double* inputs, double* outputs) {
    Check(kivra_set_inputs(instance_, inputs, kInputs), instance_, "cannot set the inputs");
    Check(kivra_evaluate(instance_, outputs), instance_, "the closing evaluation failed");
    return true;
  }

  long long stepped() const { return stepped_; }

  // A call's row, when it is kept; the closing call's is the last row.
  void Keep(const double* inputs, const double* outputs, bool closing) {
    const int64_t step = closing ? run_.steps : calls_++;
    if (!closing && step % run_.every != 0) return;
    const int64_t row = closing ? KeptRows(run_.steps, run_.every) - 1 : step / run_.every;
    run_.times[row] = StepsToSeconds(static_cast<long long>(firstStep_) + step);
    std::memcpy(run_.outputs + row * kOutputs, outputs, sizeof(double) * kOutputs);
    run_.ambient[row] = inputs[kAmbientTempC];
    if (closing && run_.states != nullptr) ReadStates(row);
  }

 private:
  void ReadStates(int64_t row) {
    Check(kivra_get_states(instance_, run_.states + row * kStates, kStates), instance_,
          "cannot read the states");
  }

  kivra_instance* instance_;
  const CycleRun& run_;
  uint64_t firstStep_ = 0;
  long long first_ = 0;
  long long stepped_ = 0;
  int64_t calls_ = 0;
};

}  // namespace

drive::RunMetrics RunCycle(kivra_instance* instance, const CycleRun& run) {
  Stepper stepper(instance, run);
  run.cycle->Rewind();
  drive::InputSchedule schedule(*run.cycle, run.constants, run.interpolation);
  drive::RunMetrics metrics(run.chargeLimit);
  drive::CycleDriver driver(schedule, run.powerLimits, &metrics);
  driver.Run(
      run.steps, stepper,
      [&](double, const double* inputs, const double* outputs, bool closing) {
        stepper.Keep(inputs, outputs, closing);
      },
      [&] { return run.interrupt == nullptr || !run.interrupt->Due(stepper.stepped()); });
  return metrics;
}

}  // namespace kivra::internal::python
