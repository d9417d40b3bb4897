#include "runtime/rk3_update.h"

#include "runtime/model_routines.h"

namespace kivra {

void Rk3Update(SolverState& solver) {
  Rk3Step(solver, [] { ModelOutputs(); }, [] { ModelDerivatives(); });
}

}  // namespace kivra
