// What the lane engine's number types share: the block width, tables stored
// node by node, the work memory of a block and the table lookups, written
// once over the vector type V (with its Mask and Index types).
//
// A lookup gives every lane the interval and fraction the one-instance
// lookup (model/lookup_routines.h) gives it: the same halving search over
// the same breakpoints for every lane (the interval in range is unique, so
// the search need not start where a hint says), the same fraction formula,
// and blends where that code branches. Hints and cells end as the
// one-instance code leaves them, lane by lane.
#pragma once

#include <cstdint>

#include "model/battery_equations.h"
#include "model/battery_records.h"

namespace kivra::internal::lanes {

// Instances per block: four doubles fill an AVX2 register.
inline constexpr int kWidth = 4;

// A table (or breakpoint vector) of a block: node k's kWidth values, one
// per lane, at nodes[k * kWidth ... k * kWidth + kWidth - 1].
template <class V>
struct LaneTable {
  const double* nodes;
  template <class Index>
  [[gnu::always_inline]] V operator[](Index i) const {
    return Gather(nodes, i);
  }
  [[gnu::always_inline]] V operator[](uint32_t i) const { return V::Load(nodes + i * kWidth); }
  [[gnu::always_inline]] V operator[](int i) const { return (*this)[static_cast<uint32_t>(i)]; }
};

// Where each search of a block started, as BatteryLookupHints holds them
// for one instance; the branch values are recomputed every evaluation.
template <class V, class Index>
struct LaneHints {
  Index plimTemp, plimSoc, effTemp, effSoc, ocvTemp, ocvSoc, impSoc, impTemp;
  V current;    // the current the branch values are for
  V nParallel;  // and the parallel count
  V branch_A;
  ImpedancePointOf<Index, V> discharge;
  ImpedancePointOf<Index, V> charge;
};

template <class V, class Index, class Mask>
struct LaneWork {
  V volts_memory;
  Index idx_ktemp_dis, idx_ksoc_dis, idx_ktemp_chg, idx_ksoc_chg;
  Mask temp_ic_pending, charge_ic_pending;
  LaneHints<V, Index> hints;
};

template <class V>
using MaskOfV = decltype(V{} < V{});

// A block's parameter sets: tables node by node, reals and flags per lane.
template <class V>
using LaneParams = BatteryParametersOf<LaneTable<V>, V, MaskOfV<V>>;

// A block's records, one vector of lanes per field.
template <class V>
struct Block {
  BatterySignalsOf<V> sig;
  BatteryStatesOf<V> x;
  LaneWork<V, typename V::IndexType, MaskOfV<V>> work;
};

// a(take) where take holds, b(!take) elsewhere; computes only one of them
// when every lane takes the same.
template <class Mask, class A, class B>
[[gnu::always_inline]] inline auto Choose(Mask take, A&& a, B&& b) {
  if (All(take)) return a(take);
  if (None(take)) return b(!take);
  return Select(take, a(take), b(!take));
}

// The three ranges of a prelookup: at or below the first breakpoint, inside,
// and the rest (at or above the last, and NaN).
template <class V>
struct Ranges {
  decltype(V{} < V{}) below;
  decltype(V{} < V{}) inside;
};

template <class V>
[[gnu::always_inline]] inline Ranges<V> RangesOf(V u, const LaneTable<V>& bp, uint32_t maxIndex) {
  const auto below = u <= bp[0U];
  return {below, !below && u < bp[maxIndex]};
}

// The interval of every lane with its two breakpoints: the interval a
// search of the one-instance code finds inside the range (the one with
// bp[i] <= u < bp[i + 1], which is unique), 0 below it and maxIndex - 1
// above it. Inside, i counts the inner breakpoints at or below u (each one
// contiguous load of its node); the two ends are then read at i.
template <class V, class Index>
struct Interval {
  Ranges<V> ranges;
  Index i;
  V lo;
  V hi;
};

// hint: where the search of each lane started last time (may be null). When
// every lane is inside the range and in its hinted interval, that is the
// interval and the counting is skipped.
template <class V, class Index = typename V::IndexType>
[[gnu::always_inline]] inline Interval<V, Index> IntervalOf(V u, const LaneTable<V>& bp,
                                                            uint32_t maxIndex,
                                                            const Index* hint = nullptr) {
  const Ranges<V> r = RangesOf(u, bp, maxIndex);
  if (hint != nullptr) {
    const Index h = Min(*hint, maxIndex - 1);
    V ends[2];
    GatherPair(bp.nodes, h, ends);
    if (All(r.inside && ends[0] <= u && u < ends[1])) return {r, h, ends[0], ends[1]};
  }
  // Inside the range the passed breakpoints are a prefix of the inner ones,
  // so their count is the interval.
  auto passed = ZeroCount(u);
  for (uint32_t j = 1; j < maxIndex; ++j) passed = CountIf(passed, bp[j] <= u);
  const Index i = Select(r.below, Index(0U),
                         Select(!r.below && !r.inside, Index(maxIndex - 1), ToIndex(passed)));
  V ends[2];
  GatherPair(bp.nodes, i, ends);
  return {r, i, ends[0], ends[1]};
}

template <class V, class Index>
[[gnu::always_inline]] inline V FractionIn(V u, const Interval<V, Index>& at) {
  return (u - at.lo) / (at.hi - at.lo);
}

template <class V, class Index>
[[gnu::always_inline]] inline Index PrelookupClip(V u, const LaneTable<V>& bp, uint32_t maxIndex,
                                                  V* fraction, Index* hint) {
  const Interval<V, Index> at = IntervalOf<V, Index>(u, bp, maxIndex, hint);
  *fraction =
      Select(at.ranges.below, V(0.0), Select(at.ranges.inside, FractionIn(u, at), V(1.0)));
  if (hint != nullptr) *hint = Select(at.ranges.inside, at.i, *hint);
  return at.i;
}
template <class V>
[[gnu::always_inline]] inline auto PrelookupClip(V u, const LaneTable<V>& bp, uint32_t maxIndex,
                                                 V* fraction) {
  return PrelookupClip<V, typename V::IndexType>(u, bp, maxIndex, fraction, nullptr);
}

template <class V, class Index>
[[gnu::always_inline]] inline Index PrelookupClipHinted(V u, const LaneTable<V>& bp,
                                                        uint32_t maxIndex, V* fraction,
                                                        Index* hint) {
  return PrelookupClip(u, bp, maxIndex, fraction, hint);
}

template <class V, class Index, class Mask>
[[gnu::always_inline]] inline Index PrelookupExtrapHinted(V u, const LaneTable<V>& bp,
                                                          uint32_t maxIndex, V* fraction,
                                                          Index* hint, Mask active) {
  const Interval<V, Index> at = IntervalOf<V, Index>(u, bp, maxIndex, hint);
  *fraction = FractionIn(u, at);
  *hint = Select(at.ranges.inside && active, at.i, *hint);
  return at.i;
}
template <class V, class Index>
[[gnu::always_inline]] inline Index PrelookupExtrapHinted(V u, const LaneTable<V>& bp,
                                                          uint32_t maxIndex, V* fraction,
                                                          Index* hint) {
  return PrelookupExtrapHinted(u, bp, maxIndex, fraction, hint, AllLanes(u));
}

template <class V, class Index>
[[gnu::always_inline]] inline void TrackExtrapHint(V u, const LaneTable<V>& bp, uint32_t maxIndex,
                                                   Index* hint) {
  const Interval<V, Index> at = IntervalOf<V, Index>(u, bp, maxIndex, hint);
  *hint = Select(at.ranges.inside, at.i, *hint);
}

template <class V, class Index>
[[gnu::always_inline]] inline Index Track1dCached(V u, const LaneTable<V>& bp, Index* cache,
                                                  uint32_t maxIndex) {
  const Index i = IntervalOf<V, Index>(u, bp, maxIndex, cache).i;
  *cache = i;
  return i;
}

template <class V, class Index>
[[gnu::always_inline]] inline Index Prelookup1dCached(V u, const LaneTable<V>& bp, Index* cache,
                                                      uint32_t maxIndex, V* fraction) {
  const Interval<V, Index> at = IntervalOf<V, Index>(u, bp, maxIndex, cache);
  *fraction =
      Select(at.ranges.below, V(0.0), Select(at.ranges.inside, FractionIn(u, at), V(1.0)));
  const Index i = at.i;
  *cache = i;
  return i;
}

template <class V, class Index>
[[gnu::always_inline]] inline V Lookup1dCached(V u, const LaneTable<V>& bp,
                                               const LaneTable<V>& table, Index* cache,
                                               uint32_t maxIndex) {
  V f;
  const Index i = Prelookup1dCached(u, bp, cache, maxIndex, &f);
  V ends[2];
  GatherPair(table.nodes, i, ends);
  return Lerp<V>(ends[0], ends[1], f);
}

// Interp2dPrelooked of model/lookup_routines.h for a block's tables: the
// same interpolations in the same order, with the cell's corners read
// together.
template <class V, class Index>
[[gnu::always_inline]] inline V Interp2dPrelooked(Index i0, V f0, Index i1, V f1,
                                                  const LaneTable<V>& table, uint32_t stride) {
  V corner[4];
  GatherCorners(table.nodes, i1 * stride + i0, stride, corner);
  const V low = Lerp<V>(corner[0], corner[1], f0);
  const V high = Lerp<V>(corner[2], corner[3], f0);
  return Lerp<V>(low, high, f1);
}

template <class V, class Index, class Mask>
[[gnu::always_inline]] inline V Lookup2dExtrapHinted(V u0, V u1, const LaneTable<V>& bp0,
                                                     const LaneTable<V>& bp1,
                                                     const LaneTable<V>& table,
                                                     const uint32_t maxIndex[2], uint32_t stride,
                                                     Index* hint0, Index* hint1, Mask active) {
  V f0;
  V f1;
  const Index i0 = PrelookupExtrapHinted(u0, bp0, maxIndex[0], &f0, hint0, active);
  const Index i1 = PrelookupExtrapHinted(u1, bp1, maxIndex[1], &f1, hint1, active);
  return Interp2dPrelooked(i0, f0, i1, f1, table, stride);
}

// The branch values, for every lane every evaluation.
template <class V, class Index, class Axis>
[[gnu::always_inline]] inline void UpdateBranch(LaneHints<V, Index>& memo, V current_A,
                                                V n_parallel, const Axis& current) {
  equations::FillBranch(current_A, n_parallel, current, memo.branch_A, memo.discharge,
                        memo.charge);
  memo.current = current_A;
  memo.nParallel = n_parallel;
}

}  // namespace kivra::internal::lanes
