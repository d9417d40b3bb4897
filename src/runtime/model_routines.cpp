#include "runtime/model_routines.h"

#include "model/battery_model.h"
#include "runtime/rk3_update.h"
#include "runtime/sim_model.h"
#include "runtime/timing_engine.h"

namespace kivra::internal {

namespace {
HarnessBlock& Harness(SimModel& m) { return *m.childBlocks[0]; }
}  // namespace

void ModelOutputs(SimModel& m) {
  StepTimingPrologue(m);
  const bool major = m.majorStep == 1;
  // The host's inputs hold still through a step: the step's first evaluation
  // reads them, the integrator's stages reuse them.
  if (major) {
    HarnessBlock& block = Harness(m);
    block.methods.outputs(&block, 0);
  }
  BatteryOutputs(*m.params, *m.signals, *m.states, *m.work, major);
}

void ModelStageOutputs(SimModel& m, bool limitsObserved) {
  BatteryOutputs(*m.params, *m.signals, *m.states, *m.work, false, limitsObserved);
}

// The integrator's stages evaluate the model here, so that they inline.
void Rk3Update(SolverState& solver) {
  SimModel& model = *solver.model;
  // Only the last stage's power limits survive the step (as signals).
  int stage = 0;
  Rk3Step(
      solver, [&model, &stage] { ModelStageOutputs(model, ++stage == 2); },
      [&model] { ModelDerivatives(model); });
}

void ModelUpdate(SimModel& m) {
  HarnessBlock& block = Harness(m);
  block.methods.update(&block, 0);
  if (HarnessErrorStatus(&block) != nullptr) return;
  BatteryDiscreteUpdate(*m.signals, *m.work, m.majorStep == 1);
  if (m.majorStep == 1) Rk3Update(m.solver);
  AdvanceTaskClocks(m);
}

void ModelDerivatives(SimModel& m) {
  BatteryDerivatives(*m.params, *m.signals, *m.states, m.derivTarget);
}

void ModelStart(SimModel& m) {
  HarnessBlock& block = Harness(m);
  block.methods.start(&block);
  if (HarnessErrorStatus(&block) != nullptr) return;
  BatteryStart(*m.states, *m.work, m.firstInit);
}

void ModelTerminate(SimModel& m) {
  HarnessBlock& block = Harness(m);
  block.methods.terminate(&block);
}

void ModelOutputs(int32_t /*taskId*/) { ModelOutputs(ModelInstance()); }
void ModelOutputs() { ModelOutputs(ModelInstance()); }
void ModelUpdate(int32_t /*taskId*/) { ModelUpdate(ModelInstance()); }
void ModelUpdate() { ModelUpdate(ModelInstance()); }
void ModelDerivatives() { ModelDerivatives(ModelInstance()); }
void ModelStart() { ModelStart(ModelInstance()); }
void ModelTerminate() { ModelTerminate(ModelInstance()); }

}  // namespace kivra::internal