// The model's routines as the step driver and the integrator call them. The
// forms with a model record work on that record's instance; the forms
// without one work on the default instance (the one the exports drive).
#pragma once

#include <cstdint>

namespace kivra::internal {

struct SimModel;

void ModelOutputs(SimModel& model);
// An output evaluation inside the integrator (a minor step, the inputs
// already read); limitsObserved false for a stage whose power limits the
// next stage overwrites.
void ModelStageOutputs(SimModel& model, bool limitsObserved);
void ModelUpdate(SimModel& model);
void ModelDerivatives(SimModel& model);
void ModelStart(SimModel& model);
void ModelTerminate(SimModel& model);

void ModelOutputs();
void ModelOutputs(int32_t taskId);
void ModelUpdate();
void ModelUpdate(int32_t taskId);
void ModelDerivatives();
void ModelStart();
void ModelTerminate();

}  // namespace kivra::internal