// The lane engine's stored blocks, in the portable types (whose layout the
// AVX2 types share), and the two kernels that step them.
#pragma once

#include <cstdint>

#include "runtime/lane_portable.h"

namespace kivra::internal::lanes {

using StoredVec = portable::Vec;
using StoredMask = portable::Mask;
using StoredIndex = portable::Index;
using StoredParams = LaneParams<StoredVec>;
using StoredBlock = Block<StoredVec>;

struct BlockSet {
  const StoredParams* params;        // per block
  StoredBlock* blocks;
  const uint8_t* allRepeat;          // per block: every lane's set repeats over temperature
  const StoredMask* impTempTracked;  // per block: lanes whose set searches the temperature
  int32_t blockCount;
  int32_t laneCount;
  double* lastOutputs;  // laneCount x kOutputCount: the outputs of the last step
};

// n steps of every lane: inputs n x laneCount x kInputCount, outputs (may be
// null) n x laneCount x kOutputCount, step by step, lane by lane.
void StepBlocksPortable(const BlockSet& set, const double* inputs, double* outputs, int64_t n);
#if defined(KIVRA_LANES_AVX2)
// The same in AVX2 instructions; only on a CPU that has them.
void StepBlocksAvx2(const BlockSet& set, const double* inputs, double* outputs, int64_t n);
#endif

}  // namespace kivra::internal::lanes
