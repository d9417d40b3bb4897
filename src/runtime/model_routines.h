// The model's routines as the step driver and the integrator call them. They
// take no arguments and work on the library's one model instance.
#pragma once

#include <cstdint>

namespace kivra {

void ModelOutputs();
void ModelOutputs(int32_t taskId);
void ModelUpdate();
void ModelUpdate(int32_t taskId);
void ModelDerivatives();
void ModelStart();
void ModelTerminate();

}  // namespace kivra
