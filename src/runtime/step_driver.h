// One base-rate step of the model, guarded against re-entry.
#pragma once

namespace kivra {

struct SimModel;

void StepOnce(SimModel& model);

}  // namespace kivra
