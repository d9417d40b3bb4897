/*
 * Instantiates the shared block stepper with the plain C++ lane types, without AVX2 intrinsics.
 */
#include "runtime/lane_kernel.h"
#include "runtime/lane_portable.h"

namespace kivra::internal::lanes {

void StepBlocksPortable(const BlockSet& set, const double* inputs, double* outputs, int64_t n) {
  StepBlocks<portable::Vec>(set, inputs, outputs, n);
}

}  // namespace kivra::internal::lanes
