// The record behind a kivra_instance handle: one engine instance plus what
// the API keeps about the run.
#pragma once

#include <cstdint>
#include <string>

#include "kivra/kivra.h"
#include "api/api_params.h"
#include "runtime/instance.h"

struct kivra_instance {
  enum class Phase : uint32_t { kRunning = 0, kFinished = 1 };

  kivra::internal::Instance engine;
  std::string resultPath;
  int32_t logMaxRows = 1000;
  int32_t logDecimation = 1;
  kivra_log_callback logCallback = nullptr;
  void* logContext = nullptr;
  kivra_params* params = nullptr;  // the instance's own copy; NULL: built-in
  bool uncheckedInputs = false;     // inputs pass to the model as given
  Phase phase = Phase::kRunning;
  uint64_t steps = 0;
  std::string error;
};

namespace kivra::internal::api {

// Sets the message of a failed call and returns its status.
kivra_status Fail(kivra_instance* instance, kivra_status status, std::string message);
kivra_status Succeed(kivra_instance* instance);

// KIVRA_OK when the instance takes these inputs (all kInputCount of them):
// its inputs are unchecked or each one is in its range. Otherwise
// KIVRA_ERROR_RANGE with a message naming the first input out of range.
kivra_status CheckInputs(kivra_instance* instance, const double* inputs);
// The same for the input in slot alone.
kivra_status CheckInput(kivra_instance* instance, int slot, double value);
// "NAME = VALUE is out of range: it must be RANGE" for an input slot.
std::string OutOfRangeText(int slot, double value);

// Passes console text of the engine to the instance's log callback.
void Emit(const kivra_instance* instance, kivra_log_level level, const char* text);

// A fresh run at time 0 with the default inputs and an empty log; the
// completion line goes to the log callback when announce is set.
kivra_status StartRun(kivra_instance* instance, bool announce);

// A hash of every number of a parameter set (what a saved state is checked
// against).
uint64_t ParameterFingerprint(const BatteryParameters& p);

}  // namespace kivra::internal::api
