// Runs a protocol on one model instance through the public C API, one 1 ms
// model step at a time, checking the step's stop conditions and the global
// stops after every model step.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kivra/kivra.h"
#include "protocol/protocol.h"

namespace kivra::internal::protocol {

// The library refused a call, or a Run step's cycle could not be had;
// what() says which and why.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One executed step.
struct StepRecord {
  int64_t step = 0;   // 1, 2, ... in the order the steps ran
  int64_t cycle = 0;  // iteration of the outermost Repeat (1, 2, ...), 0 outside
  SourcePos pos;
  std::string text;
  double start_s = 0.0;  // model time of the step's first model step
  double end_s = 0.0;    // model time after its last one
  int64_t model_steps = 0;
  // "duration", "cycle end", "condition: V <= 3.0 V/cell",
  // "global stop: SOC < 0.05", "interrupted", a stall ("stalled: empty",
  // "stalled: full", "stalled: hold at empty", ...) or the observer's limit.
  std::string end_reason;
  double charge_Ah = 0.0;  // sum of current x 1 ms; positive when discharged
  // Sum of current x 1 ms x the terminal voltage the model computed with
  // that current (which the following row reports).
  double energy_Wh = 0.0;
};

// One model step as the runner took it: the inputs it set and the outputs
// the step returned, which belong to model time time_s.
struct RowView {
  double time_s;
  const double* inputs;   // KIVRA_INPUT_COUNT values
  const double* outputs;  // KIVRA_OUTPUT_COUNT values
  int64_t step;
  int64_t cycle;
  std::string_view text;  // the step's own text
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void OnRow(const RowView& row) { (void)row; }
  virtual void OnStepEnd(const StepRecord& record) { (void)record; }
  // Asked after every model step; true ends the run there.
  virtual bool Interrupted() { return false; }
  // Asked after every model step; a reason ends the run there, and is the
  // step's end reason (a limit of the caller's, e.g. of a result file).
  virtual const char* Limit() { return nullptr; }
};

// The model as a Run step's cycle drives it: the runner takes each model
// step and says when the Run step has ended.
class SegmentModel {
 public:
  virtual ~SegmentModel() = default;
  // Takes one model step with these inputs; its outputs, valid until the
  // next call.
  virtual const double* Step(const double* inputs) = 0;
  // Whether the Run step ends after the model step just taken.
  virtual bool Ended() const = 0;
  // The inputs one more model step would take (at the segment's end).
  virtual void Next(const double* inputs) = 0;
};

// The drive cycle a Run step plays.
class CycleSegment {
 public:
  virtual ~CycleSegment() = default;
  // Model steps the segment lasts when its step gives no "for".
  virtual int64_t DefaultSteps() const = 0;
  // Called before each execution of the Run step with the inputs in force,
  // both currents at 0: the values of every input the cycle does not give.
  virtual void Start(const double* inputs) = 0;
  // Plays the segment from its start through model, step by step (the step
  // at t seconds into the segment: 0, 0.001, ...), until steps model steps
  // are taken or model.Ended(); then hands model.Next the inputs that would
  // follow.
  virtual void Play(int64_t steps, SegmentModel& model) = 0;
};

// Opens the cycle of a Run step; throws (any std::exception) when it cannot.
using CycleLoader = std::function<std::unique_ptr<CycleSegment>(const Step& step)>;

// The cycles of a protocol's Run steps, one per file.
class OpenedCycles {
 public:
  CycleSegment* Find(const std::filesystem::path& path) const;
  void Add(const std::filesystem::path& path, std::unique_ptr<CycleSegment> segment);

 private:
  std::vector<std::pair<std::filesystem::path, std::unique_ptr<CycleSegment>>> segments_;
};

// Opens the cycle of every Run step, before anything runs. Throws RunError
// "SOURCE:LINE:COLUMN: " followed by the loader's message (or, without a
// loader, "Run steps are not available here").
OpenedCycles OpenCycles(const Protocol& protocol, const CycleLoader& loader);

enum class RunEnd {
  kCompleted,    // every step ran to its end
  kStopped,      // a global stop held
  kInterrupted,  // the observer asked to stop
  kLimited,      // the observer's limit was reached
};

struct RunResult {
  // Every executed step, unless RunOptions::keep_steps is false (then the
  // observer's OnStepEnd is the only record of them).
  std::vector<StepRecord> steps;
  int64_t step_count = 0;  // steps executed
  RunEnd end = RunEnd::kCompleted;
  std::string stop;  // the global stop that held, or the observer's limit
  int64_t model_steps = 0;
  // The inputs the last step would set for one more model step (a closing
  // call at the final time, as a cycle player makes). The step's current
  // for a voltage or power step; a Run step's cycle values at its end.
  std::array<double, KIVRA_INPUT_COUNT> next_inputs{};
};

struct RunOptions {
  RunObserver* observer = nullptr;
  // Needed only by a protocol with Run steps (OpenCycles).
  const OpenedCycles* cycles = nullptr;
  // False: RunResult::steps stays empty, so that a run of any number of
  // steps takes constant memory.
  bool keep_steps = true;
};

// Upper bounds of a protocol's length, known when every step has one: a
// "for", or a Run step's cycle.
struct LengthBound {
  double model_steps = 0.0;
  double steps = 0.0;  // executed steps
};

// The bound of a protocol whose every step ends by its duration at the
// latest; false when a step may run until a condition alone ends it.
// cycles gives the lengths of Run steps without a "for".
bool BoundLength(const Protocol& protocol, const OpenedCycles* cycles, LengthBound& bound);

// Refuses (RunError) a voltage limit a pack of the set (NULL: the built-in
// cell) with these inputs cannot reach: below half the set's lowest
// open-circuit voltage per cell or above 1.5 x its highest, times n_series
// and volts_gain. RunProtocol checks this before its first model step.
void CheckVoltageLimits(const kivra_params* params, const Protocol& protocol,
                        const double* inputs);

// Runs the protocol from the instance's present state and inputs. The
// runner sets current1_A each model step and holds current2_A at 0 (a Run
// step's cycle may set either); the other inputs stay as the caller set
// them. Throws RunError.
RunResult RunProtocol(kivra_instance* instance, const Protocol& protocol,
                      const RunOptions& options = {});

}  // namespace kivra::internal::protocol
