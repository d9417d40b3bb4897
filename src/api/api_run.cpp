// Creating, stepping, resetting and finishing instances.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "api/api_instance.h"
#include "runtime/host_buffers.h"
#include "logging/log_info.h"
#include "logging/log_message.h"
#include "logging/logging.h"
#include "model/step_size.h"
#include "model/variables.h"
#include "runtime/model_routines.h"
#include "runtime/run_lifecycle.h"
#include "runtime/step_driver.h"
#include "runtime/timing_engine.h"
#include "support/number_text.h"

using kivra::internal::api::Fail;
using kivra::internal::api::Succeed;

// The public step size is the model's own.
static_assert(KIVRA_STEP_SIZE == kivra::internal::kStepSeconds);

namespace kivra::internal::api {

// Accepts a null instance and then just returns the status. The message replaces the one before
// it.
kivra_status Fail(kivra_instance* instance, kivra_status status, std::string message) {
  if (instance != nullptr) instance->error = std::move(message);
  return status;
}

// Clears the message of an earlier failure; the instance must not be null.
kivra_status Succeed(kivra_instance* instance) {
  instance->error.clear();
  return KIVRA_OK;
}

namespace {

// The range in words: "a finite number", "a finite number > 0 (from ...)",
// "a whole number from 1 to 2147483647", "a finite number from 0 to 1", ...
std::string RangeText(const InputRange& r) {
  if (r.any) return "any number";
  using support::NumberText;
  std::string text = r.whole ? "a whole number" : "a finite number";
  // A bound equal to the finite limit counts as no bound and is left out of the text.
  const bool low = r.low > kFiniteLow;
  const bool high = r.high < kFiniteHigh;
  if (low && high) return text + " from " + NumberText(r.low) + " to " + NumberText(r.high);
  // Comes after the two-sided case, so a range that starts at kAboveZero but has an upper bound is
  // written as "from ... to ...".
  if (r.low == kAboveZero) return text + " > 0 (from " + NumberText(r.low) + ")";
  // A low of 0 with no upper bound reads "a finite number >= 0".
  if (low) return text + " >= " + NumberText(r.low);
  if (high) return text + " <= " + NumberText(r.high);
  return text;
}

}  // namespace

std::string OutOfRangeText(int slot, double value) {
  // The slot indexes both tables, so names and ranges must be kept in the same order.
  return std::string(kInputVariables[slot].name) + " = " + support::NumberText(value) +
         " is out of range: it must be " + RangeText(kInputRanges[slot]);
}

// Callers check before they write to the exchange buffer, which is what makes the message's
// promise true.
kivra_status CheckInput(kivra_instance* instance, int slot, double value) {
  if (instance->uncheckedInputs || InRange(kInputRanges[slot], value)) return KIVRA_OK;
  return Fail(instance, KIVRA_ERROR_RANGE,
              OutOfRangeText(slot, value) + " (refused; the inputs stay as they were)");
}

kivra_status CheckInputs(kivra_instance* instance, const double* inputs) {
  if (instance->uncheckedInputs) return KIVRA_OK;
  // A negative result means that all inputs are in range. Otherwise CheckInput tests the slot
  // found once more and writes the message.
  const int bad = FirstOutOfRange(inputs);
  return bad < 0 ? KIVRA_OK : CheckInput(instance, bad, inputs[bad]);
}

void Emit(const kivra_instance* instance, kivra_log_level level, const char* text) {
  if (instance->logCallback != nullptr) instance->logCallback(instance->logContext, level, text);
}

namespace {

// The engine's console text of an API instance: to the callback, or nowhere.
void ForwardToCallback(void* context, int stream, const char* text) {
  // The context is the instance that StartRun put into the sink.
  Emit(static_cast<const kivra_instance*>(context),
       stream == kMessageStderr ? KIVRA_LOG_ERROR : KIVRA_LOG_INFO, text);
}

}  // namespace

// Shared by kivra_create and kivra_reset. The settings are taken from the instance again each
// time, so a reset keeps the parameter set, the log limits and the callback.
kivra_status StartRun(kivra_instance* instance, bool announce) {
  Instance& engine = instance->engine;
  RunSettings settings;
  // The engine gets a reference to the instance's own copy, which is freed only in kivra_destroy.
  settings.params = &params::ParamsOf(instance->params);
  settings.ownSink = true;
  settings.sink = MessageSink{ForwardToCallback, instance};
  settings.logMaxRows = instance->logMaxRows;
  settings.logDecimation = instance->logDecimation;
  instance->phase = kivra_instance::Phase::kRunning;
  instance->steps = 0;
  const RunOutcome started = kivra::internal::StartRun(engine, settings);
  switch (started.failure) {
    case RunFailure::kRegistration:
      return Fail(instance, KIVRA_ERROR_MODEL,
                  std::string("model registration failed: ") + started.reason);
    case RunFailure::kTimingEngine:
      return Fail(instance, KIVRA_ERROR_MODEL,
                  std::string("the timing engine could not start: ") + started.reason);
    case RunFailure::kLoggingStart:
      // The instance keeps no log; it must be reset (or destroyed) before use.
      instance->phase = kivra_instance::Phase::kFinished;
      return Fail(instance, KIVRA_ERROR_MEMORY,
                  std::string("logging could not start: ") + started.reason);
    default:
      break;
  }
  // Clears what the previous run left before the defaults go in. Inputs set before a reset are
  // therefore lost, and the outputs read 0 until a step or an evaluation.
  std::memset(engine.exchange.inputs, 0, sizeof engine.exchange.inputs);
  std::memset(engine.exchange.outputs, 0, sizeof engine.exchange.outputs);
  std::memcpy(engine.exchange.inputs, kInputDefaults, sizeof kInputDefaults);
  if (announce) Emit(instance, KIVRA_LOG_INFO, "\n INFO Completed initialization of simulation model. \n");
  return Succeed(instance);
}

namespace {

// Used by both stepping and kivra_evaluate, which claim the engine in the same way.
const char* kInUseMessage =
    "another step of this instance has not finished: an instance must not be used from two "
    "threads at once";

kivra_status RefuseFinished(kivra_instance* instance) {
  return Fail(instance, KIVRA_ERROR_STATE, "the run is finished: reset the instance to step again");
}

// One step with the inputs already in the exchange buffer.
kivra_status StepInPlace(kivra_instance* instance) {
  // Tested before the claim, so that a refused call leaves the engine's step status alone.
  if (instance->phase == kivra_instance::Phase::kFinished) return RefuseFinished(instance);
  Instance& engine = instance->engine;
  // A nonzero result means that a step already holds the engine. The claim must be taken before
  // the model is touched.
  if (EnterStep(engine.status) != 0) return Fail(instance, KIVRA_ERROR_STATE, kInUseMessage);
  if (!StepClaimed(engine.model)) {
    // A logging error is reported ahead of the model's own; either may be null, hence the fallback
    // text.
    const char* why = engine.status.loggingError != nullptr ? engine.status.loggingError
                                                             : engine.model.errorStatus;
    return Fail(instance, KIVRA_ERROR_MODEL,
                std::string("the step was not computed: ") + (why != nullptr ? why : "unknown"));
  }
  // Counts computed steps only. The old message is not cleared here: the callers do that through
  // Succeed once their work is done.
  ++instance->steps;
  return KIVRA_OK;
}

// The rows of a batch, each checked first when Checked; an unchecked
// instance runs the loop without a test per row.
template <bool Checked>
kivra_status StepRows(kivra_instance* instance, const double* inputs, double* outputs, int64_t n,
                      int64_t* done) {
  ExchangeBuffers& exchange = instance->engine.exchange;
  for (int64_t k = 0; k < n; ++k) {
    const double* row = inputs + k * KIVRA_INPUT_COUNT;
    kivra_status status = KIVRA_OK;
    if constexpr (Checked) {
      // Checks one row at a time, just before its step. A bad row thus stops the batch after the
      // earlier rows have been stepped, unlike kivra_lanes_step, which checks all rows first.
      if (const int bad = FirstOutOfRange(row); bad >= 0) status = CheckInput(instance, bad, row[bad]);
    }
    if (status == KIVRA_OK) {
      CopyInputsIn(exchange, row, KIVRA_INPUT_COUNT);
      status = StepInPlace(instance);
    }
    if (status != KIVRA_OK) {
      // If the third row is refused, k is 2: the message says step 2, *done holds 2, and the state
      // and outputs of rows 0 and 1 stand.
      instance->error += " (at step " + std::to_string(k) + " of the batch)";
      return status;
    }
    if (outputs != nullptr) CopyOutputsOut(exchange, outputs + k * KIVRA_OUTPUT_COUNT, KIVRA_OUTPUT_COUNT);
    // Updated after the outputs are copied, so the rows counted have their outputs in place.
    if (done != nullptr) *done = k + 1;
  }
  // Reached with n = 0 as well, so an empty batch succeeds and clears the message.
  return Succeed(instance);
}

}  // namespace
}  // namespace kivra::internal::api

using namespace kivra::internal;

extern "C" {

// Fields not set below are zero: no callback, no result file, the built-in parameters and checked
// inputs. Callers should start here, since kivra_create refuses a struct_size it does not know.
KIVRA_API void kivra_options_init(kivra_options* options) {
  if (options == nullptr) return;
  *options = kivra_options{};
  options->struct_size = sizeof(kivra_options);
  options->log_max_rows = 1000;
  options->log_decimation = 1;
}

// The new instance is handed out only once its run has started; every failure destroys it and
// leaves *instance null. The message is lost with it, so the caller has the status and whatever
// the log callback received.
KIVRA_API kivra_status kivra_create(const kivra_options* options, kivra_instance** instance) {
  if (instance == nullptr) return KIVRA_ERROR_ARGUMENT;
  *instance = nullptr;
  kivra_options chosen;
  kivra_options_init(&chosen);
  if (options != nullptr) {
    // Callers built against 1.0.0's header pass the struct without
    // unchecked_inputs; the fields they have keep their meaning.
    constexpr size_t kFirstSize = offsetof(kivra_options, unchecked_inputs);
    if (options->struct_size == sizeof(kivra_options)) {
      chosen = *options;
    } else if (options->struct_size == kFirstSize) {
      // The caller's struct ends at kFirstSize, so no more is read. The missing field keeps the 0
      // from kivra_options_init, which means checked inputs.
      std::memcpy(&chosen, options, kFirstSize);
      chosen.struct_size = sizeof(kivra_options);
    } else {
      return KIVRA_ERROR_ARGUMENT;
    }
  }
  if (chosen.log_max_rows < 1 || chosen.log_decimation < 1) return KIVRA_ERROR_ARGUMENT;
  auto* created = new (std::nothrow) kivra_instance;
  if (created == nullptr) return KIVRA_ERROR_MEMORY;
  try {
    // Copies the path, so the caller's string need not outlive the call. The copy can throw, and
    // an exception must not leave a C function.
    if (chosen.result_path != nullptr) created->resultPath = chosen.result_path;
  } catch (...) {
    delete created;
    return KIVRA_ERROR_MEMORY;
  }
  created->logMaxRows = chosen.log_max_rows;
  created->logDecimation = chosen.log_decimation;
  created->logCallback = chosen.log_callback;
  created->logContext = chosen.log_context;
  created->uncheckedInputs = chosen.unchecked_inputs != 0;
  if (chosen.params != nullptr) {
    // The instance owns this copy, so the caller may change or free its own set afterwards.
    const kivra_status copied = kivra_params_copy(chosen.params, &created->params);
    if (copied != KIVRA_OK) {
      kivra_destroy(created);
      return copied;
    }
  }
  // A log callback can already be called in here, before the caller has the handle.
  const kivra_status started = api::StartRun(created, true);
  if (started != KIVRA_OK) {
    kivra_destroy(created);
    return started;
  }
  *instance = created;
  return KIVRA_OK;
}

// Ends a run without FinishRun, so the result path is not used. The log data lives inside the
// engine and has to be released before the record is deleted.
KIVRA_API void kivra_destroy(kivra_instance* instance) {
  if (instance == nullptr) return;
  LoggingDiscard(&instance->engine.logInfo);
  kivra_params_free(instance->params);
  delete instance;
}

KIVRA_API const char* kivra_last_error(const kivra_instance* instance) {
  if (instance == nullptr) return "no instance (null handle)";
  // Points into the instance: the text is good until the next call that sets or clears the
  // message, or until the instance is destroyed.
  return instance->error.c_str();
}

KIVRA_API kivra_status kivra_set_inputs(kivra_instance* instance, const double* inputs,
                                        int32_t count) {
  if (instance == nullptr) return KIVRA_ERROR_ARGUMENT;
  if (inputs == nullptr) return Fail(instance, KIVRA_ERROR_ARGUMENT, "inputs is null");
  if (count != KIVRA_INPUT_COUNT) {
    return Fail(instance, KIVRA_ERROR_ARGUMENT,
                "count is " + std::to_string(count) + ", the model has 14 inputs");
  }
  // The whole row is checked before anything is copied, so one bad value leaves all the inputs
  // unchanged.
  const kivra_status checked = api::CheckInputs(instance, inputs);
  if (checked != KIVRA_OK) return checked;
  CopyInputsIn(instance->engine.exchange, inputs, KIVRA_INPUT_COUNT);
  return Succeed(instance);
}

KIVRA_API kivra_status kivra_set_input(kivra_instance* instance, const char* name, double value) {
  if (instance == nullptr) return KIVRA_ERROR_ARGUMENT;
  if (name == nullptr) return Fail(instance, KIVRA_ERROR_ARGUMENT, "name is null");
  // A negative index means an unknown name; the message then lists the valid ones, separated by
  // commas.
  const int32_t index = FindInput(name);
  if (index < 0) {
    std::string valid;
    for (const VariableInfo& v : kInputVariables) {
      if (!valid.empty()) valid.append(", ");
      valid.append(v.name);
    }
    std::string message(1, '"');
    message.append(name).append("\" is not an input; the inputs are ").append(valid);
    return Fail(instance, KIVRA_ERROR_NAME, std::move(message));
  }
  const kivra_status checked = api::CheckInput(instance, index, value);
  if (checked != KIVRA_OK) return checked;
  // The other inputs keep their values, and this one holds for later steps until it is set again
  // or the run is reset.
  instance->engine.exchange.inputs[index] = value;
  return Succeed(instance);
}

KIVRA_API kivra_status kivra_get_inputs(const kivra_instance* instance, double* inputs,
                                        int32_t count) {
  // The instance is const, so bad arguments give a status but no message, as in the getters
  // further down.
  if (instance == nullptr || inputs == nullptr || count != KIVRA_INPUT_COUNT) {
    return KIVRA_ERROR_ARGUMENT;
  }
  std::memcpy(inputs, instance->engine.exchange.inputs, KIVRA_INPUT_COUNT * sizeof(double));
  return KIVRA_OK;
}

// Steps with the inputs now in the exchange buffer, so repeated calls reuse them. A null outputs
// skips the copy, and the values can still be fetched with kivra_get_outputs.
KIVRA_API kivra_status kivra_step(kivra_instance* instance, double* outputs) {
  if (instance == nullptr) return KIVRA_ERROR_ARGUMENT;
  const kivra_status status = api::StepInPlace(instance);
  if (status != KIVRA_OK) return status;
  if (outputs != nullptr) CopyOutputsOut(instance->engine.exchange, outputs, KIVRA_OUTPUT_COUNT);
  return Succeed(instance);
}

KIVRA_API kivra_status kivra_step_batch(kivra_instance* instance, const double* inputs,
                                        double* outputs, int64_t n, int64_t* done) {
  // Set before any check, so that done is valid whichever error follows.
  if (done != nullptr) *done = 0;
  if (instance == nullptr) return KIVRA_ERROR_ARGUMENT;
  if (inputs == nullptr) return Fail(instance, KIVRA_ERROR_ARGUMENT, "inputs is null");
  if (n < 0) return Fail(instance, KIVRA_ERROR_ARGUMENT, "n is negative (" + std::to_string(n) + ")");
  // Beyond this the row offsets would not fit an address.
  constexpr int64_t kMaxRows = static_cast<int64_t>(SIZE_MAX / (KIVRA_INPUT_COUNT * sizeof(double)));
  if (n > kMaxRows) {
    return Fail(instance, KIVRA_ERROR_ARGUMENT, "n is too large (" + std::to_string(n) + " rows): too many to address");
  }
  // A finished run refuses the batch whatever its rows hold.
  if (n > 0 && instance->phase == kivra_instance::Phase::kFinished) {
    return api::RefuseFinished(instance);
  }
  // Chooses the loop once for the whole batch, so the test of uncheckedInputs is not repeated per
  // row.
  return instance->uncheckedInputs ? api::StepRows<false>(instance, inputs, outputs, n, done)
                                   : api::StepRows<true>(instance, inputs, outputs, n, done);
}

// Refreshes the outputs for the present inputs without taking a step: the step count is untouched,
// and a finished run is not refused.
KIVRA_API kivra_status kivra_evaluate(kivra_instance* instance, double* outputs) {
  if (instance == nullptr) return KIVRA_ERROR_ARGUMENT;
  Instance& engine = instance->engine;
  // Claims the engine as a step does, because it writes the same signals and outputs. LeaveStep
  // below must follow on every path, or later steps would be refused.
  if (EnterStep(engine.status) != 0) return Fail(instance, KIVRA_ERROR_STATE, api::kInUseMessage);
  // The first evaluation of a step, without the log, the integration or the
  // clocks: the model's outputs are a function of the inputs, the states and
  // the held voltage, and evaluating them changes nothing a step depends on.
  SimModel& model = engine.model;
  model.solver.stopTime = NextSampleHit();
  ModelOutputs(model);
  HarnessBlock& block = *model.childBlocks[0];
  block.methods.update(&block, 0);
  LeaveStep(engine.status);
  if (outputs != nullptr) CopyOutputsOut(engine.exchange, outputs, KIVRA_OUTPUT_COUNT);
  return Succeed(instance);
}

// Returns what the last step or evaluation left in the buffer. Inputs set since then do not show
// until one of them runs again.
KIVRA_API kivra_status kivra_get_outputs(const kivra_instance* instance, double* outputs,
                                         int32_t count) {
  if (instance == nullptr || outputs == nullptr || count != KIVRA_OUTPUT_COUNT) {
    return KIVRA_ERROR_ARGUMENT;
  }
  CopyOutputsOut(instance->engine.exchange, outputs, KIVRA_OUTPUT_COUNT);
  return KIVRA_OK;
}

KIVRA_API kivra_status kivra_get_states(const kivra_instance* instance, double* states,
                                        int32_t count) {
  if (instance == nullptr || states == nullptr || count != KIVRA_STATE_COUNT) {
    return KIVRA_ERROR_ARGUMENT;
  }
  // Copies the size of the struct, which therefore has to match KIVRA_STATE_COUNT doubles.
  std::memcpy(states, &instance->engine.states, sizeof instance->engine.states);
  return KIVRA_OK;
}

KIVRA_API kivra_status kivra_get_signals(const kivra_instance* instance, double* signals,
                                         int32_t count) {
  if (instance == nullptr || signals == nullptr || count != kSignalCount) {
    return KIVRA_ERROR_ARGUMENT;
  }
  const BatterySignals& s = instance->engine.signals;
  // Treats the signals from batt_current_A onwards as one array, so their order in the struct is
  // the order the caller sees.
  std::memcpy(signals, &s.batt_current_A, kSignalCount * sizeof(double));
  return KIVRA_OK;
}

KIVRA_API kivra_status kivra_get_time(const kivra_instance* instance, double* time) {
  if (instance == nullptr || time == nullptr) return KIVRA_ERROR_ARGUMENT;
  *time = instance->engine.model.taskTimes[0];
  return KIVRA_OK;
}

KIVRA_API kivra_status kivra_get_step_count(const kivra_instance* instance, uint64_t* steps) {
  if (instance == nullptr || steps == nullptr) return KIVRA_ERROR_ARGUMENT;
  *steps = instance->steps;
  return KIVRA_OK;
}

// Allowed in either phase, and the way to step again after kivra_finish. Nothing is written to the
// result file for the run it drops.
KIVRA_API kivra_status kivra_reset(kivra_instance* instance) {
  if (instance == nullptr) return KIVRA_ERROR_ARGUMENT;
  return api::StartRun(instance, true);
}

KIVRA_API kivra_status kivra_finish(kivra_instance* instance) {
  if (instance == nullptr) return KIVRA_ERROR_ARGUMENT;
  if (instance->phase == kivra_instance::Phase::kFinished) {
    return Fail(instance, KIVRA_ERROR_STATE, "the run is already finished");
  }
  // An empty path is passed on as null, meaning no result file was asked for.
  const char* resultFile = instance->resultPath.empty() ? nullptr : instance->resultPath.c_str();
  const RunOutcome finished =
      FinishRun(instance->engine, resultFile, instance->engine.status.inStep.load());
  // Set before the outcome is examined, so a failed finish also ends the run: a second call gets
  // KIVRA_ERROR_STATE and does not write again.
  instance->phase = kivra_instance::Phase::kFinished;
  // Errors of the run are reported ahead of a result file that could not be written, since one
  // call returns one status.
  switch (finished.failure) {
    case RunFailure::kLoggingError:
      return Fail(instance, KIVRA_ERROR_MODEL, finished.reason);
    case RunFailure::kErrorStatus:
      return Fail(instance, KIVRA_ERROR_MODEL,
                  std::string("ErrorStatus set: \"") + finished.reason + "\"");
    case RunFailure::kUnfinishedStep:
      return Fail(instance, KIVRA_ERROR_MODEL, "a step had not finished (overrun)");
    default:
      break;
  }
  if (!finished.resultWritten) {
    return Fail(instance, KIVRA_ERROR_IO,
                "the result file \"" + instance->resultPath + "\" could not be written");
  }
  return Succeed(instance);
}

}  // extern "C"
