// One base-rate step of the model, guarded against re-entry.
#pragma once

namespace kivra::internal {

struct SimModel;

// Raises the instance's in-step counter and, when no other step was under
// way, computes the step. True when the step was computed. A step that is
// not computed leaves the counter raised (every later step is skipped too),
// as does a pending error status or logging error.
bool StepOnce(SimModel& model);

// The step itself, for a caller that has raised the counter from zero.
// Lowers it again when the step was computed.
bool StepClaimed(SimModel& model);
// The same, but a completed step keeps the counter raised: the caller copies
// what the step left and then calls LeaveStep, so that no step of another
// thread can write those buffers meanwhile.
bool StepHeld(SimModel& model);

}  // namespace kivra::internal