// Built with -mavx2 (and nothing else of the kind): everything here is
// instantiated for the AVX2 types, so no code of this file runs unless the
// CPU has AVX2.
#include "runtime/lane_avx2.h"
#include "runtime/lane_kernel.h"

namespace kivra::internal::lanes {

void StepBlocksAvx2(const BlockSet& set, const double* inputs, double* outputs, int64_t n) {
  StepBlocks<avx2::Vec>(set, inputs, outputs, n);
}

}  // namespace kivra::internal::lanes
