// One step of a block of kWidth instances, for a lane number type V: the
// sequence a step of one instance takes (runtime/step_driver.cpp,
// model_routines.cpp, rk3_update.h) with the same equations
// (model/battery_equations.h), without the log and the clocks, which the
// engine keeps for all lanes at once.
#pragma once

#include <cstdint>
#include <cstring>

#include "model/battery_equations.h"
#include "model/step_size.h"
#include "runtime/lane_common.h"
#include "runtime/lane_storage.h"
#include "runtime/rk3_update.h"

namespace kivra::internal::lanes {

template <class V>
[[gnu::always_inline]] inline void StatesToArray(const BatteryStatesOf<V>& s, V* a) {
  for (int i = 0; i < kStateCount; ++i) a[i] = s.*kStateFields<V>[i];
}

template <class V>
[[gnu::always_inline]] inline void ArrayToStates(const V* a, BatteryStatesOf<V>& s) {
  for (int i = 0; i < kStateCount; ++i) s.*kStateFields<V>[i] = a[i];
}

// One output evaluation, kept out of line so that a kernel holds one copy
// of the equations per table layout rather than one per evaluation.
template <class V, bool kAllRepeat>
[[gnu::noinline]] void EvaluateOutputs(const LaneParams<V>& p, Block<V>& b, bool majorStep,
                                       bool limitsObserved) {
  equations::Outputs<kAllRepeat>(p, b.sig, b.x, b.work, majorStep, limitsObserved);
}

// The step: host inputs read, the major output evaluation (whose outputs
// the step returns), the discrete update, the three-stage integration.
template <class V, bool kAllRepeat>
[[gnu::always_inline]] inline void StepBlock(const LaneParams<V>& p, Block<V>& b,
                                             const double* const rows[kWidth], V* outputs) {
  // Four inputs of the four rows at a time, turned into four columns.
  int k = 0;
  for (; k + kWidth <= kInputCount; k += kWidth) {
    V column[kWidth];
    for (int l = 0; l < kWidth; ++l) column[l] = V::Load(rows[l] + k);
    Transpose4(column);
    for (int l = 0; l < kWidth; ++l) b.sig.host_in[k + l] = column[l];
  }
  for (; k < kInputCount; ++k) {
    alignas(32) double column[kWidth];
    for (int l = 0; l < kWidth; ++l) column[l] = rows[l][k];
    b.sig.host_in[k] = V::Load(column);
  }
  EvaluateOutputs<V, kAllRepeat>(p, b, true, true);
  WriteOutputs(b.sig, outputs);
  equations::DiscreteUpdate(b.sig, b.work, true);

  constexpr Rk3Coefficients c = Rk3CoefficientsFor(kStepSeconds);
  constexpr int n = kStateCount;
  V y[n];
  V f0[n];
  V f1[n];
  V f2[n];
  V x[n];
  StatesToArray(b.x, y);
  equations::Derivatives(p, b.sig, b.x, f0);
  for (int i = 0; i < n; ++i) x[i] = Rk3Second(y[i], f0[i], c);
  ArrayToStates(x, b.x);
  // Only the last stage's power limits survive the step (as signals).
  EvaluateOutputs<V, kAllRepeat>(p, b, false, false);
  equations::Derivatives(p, b.sig, b.x, f1);
  for (int i = 0; i < n; ++i) x[i] = Rk3Third(y[i], f0[i], f1[i], c);
  ArrayToStates(x, b.x);
  EvaluateOutputs<V, kAllRepeat>(p, b, false, true);
  equations::Derivatives(p, b.sig, b.x, f2);
  for (int i = 0; i < n; ++i) x[i] = Rk3End(y[i], f0[i], f1[i], f2[i], c);
  ArrayToStates(x, b.x);
}

// n steps of every block of the set. The blocks are held in the stored
// types (lane_storage.h), which have V's layout: each is copied in once,
// stepped n times and copied back.
template <class V>
void StepBlocks(const BlockSet& set, const double* inputs, double* outputs, int64_t n) {
  static_assert(sizeof(Block<V>) == sizeof(StoredBlock));
  static_assert(sizeof(LaneParams<V>) == sizeof(StoredParams));
  const int32_t lanes = set.laneCount;
  for (int32_t blockIndex = 0; blockIndex < set.blockCount; ++blockIndex) {
    Block<V> b;
    LaneParams<V> p;
    std::memcpy(static_cast<void*>(&b), &set.blocks[blockIndex], sizeof b);
    std::memcpy(static_cast<void*>(&p), &set.params[blockIndex], sizeof p);
    const bool allRepeat = set.allRepeat[blockIndex] != 0;
    const int32_t lane0 = blockIndex * kWidth;
    // Lanes past the last one repeat its inputs; their results are dropped.
    int32_t lane[kWidth];
    for (int l = 0; l < kWidth; ++l) lane[l] = lane0 + l < lanes ? lane0 + l : lanes - 1;
    MaskOfV<V> impTempTracked;
    std::memcpy(static_cast<void*>(&impTempTracked), &set.impTempTracked[blockIndex],
                sizeof impTempTracked);
    for (int64_t k = 0; k < n; ++k) {
      const double* rowBase = inputs + k * lanes * kInputCount;
      const double* rows[kWidth];
      for (int l = 0; l < kWidth; ++l) rows[l] = rowBase + lane[l] * kInputCount;
      V out[kOutputCount];
      if (allRepeat) {
        StepBlock<V, true>(p, b, rows, out);
      } else {
        const auto impTemp = b.work.hints.impTemp;
        StepBlock<V, false>(p, b, rows, out);
        // A lane whose own set repeats over temperature never searches it.
        b.work.hints.impTemp = Select(impTempTracked, b.work.hints.impTemp, impTemp);
      }
      double* outBase = outputs != nullptr ? outputs + k * lanes * kOutputCount : nullptr;
      const bool last = k + 1 == n;
      if (outBase == nullptr && !last) continue;
      int from = 0;
      if (outBase != nullptr && lane0 + kWidth <= lanes) {
        // A full block: four outputs of the four lanes at a time, turned
        // into each lane's row.
        for (; from + kWidth <= kOutputCount; from += kWidth) {
          V row[kWidth];
          for (int l = 0; l < kWidth; ++l) row[l] = out[from + l];
          Transpose4(row);
          for (int l = 0; l < kWidth; ++l) row[l].Store(outBase + (lane0 + l) * kOutputCount + from);
        }
      }
      // The rest one value at a time; the last step's outputs are also kept.
      for (int j = last ? 0 : from; j < kOutputCount; ++j) {
        alignas(32) double column[kWidth];
        out[j].Store(column);
        for (int l = 0; l < kWidth && lane0 + l < lanes; ++l) {
          if (outBase != nullptr && j >= from) outBase[(lane0 + l) * kOutputCount + j] = column[l];
          if (last) set.lastOutputs[(lane0 + l) * kOutputCount + j] = column[l];
        }
      }
    }
    std::memcpy(static_cast<void*>(&set.blocks[blockIndex]), &b, sizeof b);
  }
}

}  // namespace kivra::internal::lanes
