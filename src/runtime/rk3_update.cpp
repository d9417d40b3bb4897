/*
 * Runs Rk3Step with the model's own output and derivative routines as its stage evaluations.
 */
#include "runtime/rk3_update.h"

#include "runtime/model_routines.h"

namespace kivra::internal {

void Rk3Update(SolverState& solver) {
  SimModel& model = *solver.model;
  Rk3Step(solver, [&model] { ModelOutputs(model); }, [&model] { ModelDerivatives(model); });
}

}  // namespace kivra::internal
