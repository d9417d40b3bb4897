#include "runtime/model_routines.h"

#include "model/battery_model.h"
#include "runtime/rk3_update.h"
#include "runtime/sim_model.h"
#include "runtime/timing_engine.h"

namespace kivra {

namespace {
HarnessBlock& Harness(SimModel& m) { return *m.childBlocks[0]; }
}  // namespace

void ModelOutputs(int32_t /*taskId*/) {
  SimModel& m = ModelInstance();
  StepTimingPrologue(m);
  HarnessBlock& block = Harness(m);
  block.methods.outputs(&block, 0);
  BatteryOutputs(*m.params, *m.signals, *m.states, *m.work, m.majorStep == 1);
}

void ModelOutputs() { ModelOutputs(0); }

void ModelUpdate(int32_t /*taskId*/) {
  SimModel& m = ModelInstance();
  HarnessBlock& block = Harness(m);
  block.methods.update(&block, 0);
  if (HarnessErrorStatus(&block) != nullptr) return;
  BatteryDiscreteUpdate(*m.signals, *m.work, m.majorStep == 1);
  if (m.majorStep == 1) Rk3Update(m.solver);
  AdvanceTaskClocks(m);
}

void ModelUpdate() { ModelUpdate(0); }

void ModelDerivatives() {
  SimModel& m = ModelInstance();
  BatteryDerivatives(*m.params, *m.signals, *m.states, m.derivTarget);
}

void ModelStart() {
  SimModel& m = ModelInstance();
  HarnessBlock& block = Harness(m);
  block.methods.start(&block);
  if (HarnessErrorStatus(&block) != nullptr) return;
  BatteryStart(*m.states, *m.work, m.firstInit);
}

void ModelTerminate() {
  SimModel& m = ModelInstance();
  HarnessBlock& block = Harness(m);
  block.methods.terminate(&block);
}

}  // namespace kivra
