// Table lookups over strictly increasing breakpoint vectors. Index limits are
// the index of the last breakpoint (count - 1); all index arithmetic is
// unsigned 32-bit. Linear interpolation is always (b - a) * f + a.
//
// The routines are defined here so that the model's output routine can
// inline them: they run dozens of times per step.
#pragma once

#include <cstdint>

#include "model/number_ops.h"

// Forces inlining: the routines only pay off when their vector lengths are
// known at the call.
#define KIVRA_LOOKUP_INLINE [[gnu::always_inline]] inline

namespace kivra::internal {

// Templates where the same source serves the lane engine's vectors.
template <typename T>
KIVRA_LOOKUP_INLINE T Lerp(T a, T b, T f) {
  return (b - a) * f + a;
}

namespace lookup_detail {

// Halving search over the candidate intervals [left, left + Count): each
// probe of bp[left + Count / 2] keeps the half that holds u. With the count
// known at compile time this is a short chain of compare-and-move steps.
template <uint32_t Count>
KIVRA_LOOKUP_INLINE uint32_t HalvingSearch(double u, const double* bp, uint32_t left) {
  if constexpr (Count <= 1) {
    return left;
  } else {
    constexpr uint32_t half = Count / 2;
    left = u < bp[left + half] ? left : left + half;
    return HalvingSearch<Count - half>(u, bp, left);
  }
}

inline uint32_t HalvingSearch(double u, const double* bp, uint32_t left, uint32_t count) {
  while (count > 1) {
    const uint32_t half = count / 2;
    left = u < bp[left + half] ? left : left + half;
    count -= half;
  }
  return left;
}

}  // namespace lookup_detail

// Interval i with bp[i] <= u < bp[i + 1], for bp[0] < u < bp[maxIndex];
// below the range it gives 0, at or above it (and for NaN) maxIndex - 1.
// Every caller starts the search at maxIndex / 2, which is where the halving
// search makes its first probe, so start needs no reading; the interval found
// does not depend on the order of the probes. Vectors of up to 16 intervals
// (all of the model's) take the unrolled search.
KIVRA_LOOKUP_INLINE uint32_t BinarySearchIndex(double u, const double* bp, uint32_t start,
                                               uint32_t maxIndex) {
  (void)start;
  using lookup_detail::HalvingSearch;
  // clang-format off
  switch (maxIndex) {
    case 1: return 0;
    case 2: return HalvingSearch<2>(u, bp, 0);
    case 3: return HalvingSearch<3>(u, bp, 0);
    case 4: return HalvingSearch<4>(u, bp, 0);
    case 5: return HalvingSearch<5>(u, bp, 0);
    case 6: return HalvingSearch<6>(u, bp, 0);
    case 7: return HalvingSearch<7>(u, bp, 0);
    case 8: return HalvingSearch<8>(u, bp, 0);
    case 9: return HalvingSearch<9>(u, bp, 0);
    case 10: return HalvingSearch<10>(u, bp, 0);
    case 11: return HalvingSearch<11>(u, bp, 0);
    case 12: return HalvingSearch<12>(u, bp, 0);
    case 13: return HalvingSearch<13>(u, bp, 0);
    case 14: return HalvingSearch<14>(u, bp, 0);
    case 15: return HalvingSearch<15>(u, bp, 0);
    case 16: return HalvingSearch<16>(u, bp, 0);
    default: return HalvingSearch(u, bp, 0, maxIndex);
  }
  // clang-format on
}

// The same interval as BinarySearchIndex for bp[0] < u < bp[maxIndex], which
// is unique: tries the interval in *hint first (inputs that move little
// between calls usually stay in it) and searches only when u has left it.
// The interval found is stored back; a hint out of range is just a miss.
KIVRA_LOOKUP_INLINE uint32_t HintedSearchIndex(double u, const double* bp, uint32_t maxIndex,
                                               uint32_t* hint) {
  const uint32_t h = *hint;
  if (h < maxIndex && bp[h] <= u && u < bp[h + 1]) return h;
  const uint32_t i = BinarySearchIndex(u, bp, maxIndex / 2, maxIndex);
  *hint = i;
  return i;
}

namespace lookup_detail {

struct PlainSearch {
  KIVRA_LOOKUP_INLINE uint32_t operator()(double u, const double* bp, uint32_t maxIndex) const {
    return BinarySearchIndex(u, bp, maxIndex / 2, maxIndex);
  }
};

struct HintSearch {
  uint32_t* hint;
  KIVRA_LOOKUP_INLINE uint32_t operator()(double u, const double* bp, uint32_t maxIndex) const {
    return HintedSearchIndex(u, bp, maxIndex, hint);
  }
};

template <typename Search>
KIVRA_LOOKUP_INLINE uint32_t PrelookupClipWith(double u, const double* bp, uint32_t maxIndex,
                                               double* fraction, Search search) {
  if (u <= bp[0]) {
    *fraction = 0.0;
    return 0;
  }
  if (u < bp[maxIndex]) {
    const uint32_t i = search(u, bp, maxIndex);
    *fraction = (u - bp[i]) / (bp[i + 1] - bp[i]);
    return i;
  }
  *fraction = 1.0;
  return maxIndex - 1;
}

template <typename Search>
KIVRA_LOOKUP_INLINE uint32_t PrelookupExtrapWith(double u, const double* bp, uint32_t maxIndex,
                                                 double* fraction, Search search) {
  if (u <= bp[0]) {
    *fraction = (u - bp[0]) / (bp[1] - bp[0]);
    return 0;
  }
  if (u < bp[maxIndex]) {
    const uint32_t i = search(u, bp, maxIndex);
    *fraction = (u - bp[i]) / (bp[i + 1] - bp[i]);
    return i;
  }
  const uint32_t i = maxIndex - 1;
  *fraction = (u - bp[i]) / (bp[maxIndex] - bp[i]);
  return i;
}

}  // namespace lookup_detail

// Interval and fraction of u, clipped to the ends of bp (fraction in [0, 1]).
// NaN fails both comparisons and lands on the upper end.
KIVRA_LOOKUP_INLINE uint32_t PrelookupClip(double u, const double* bp, uint32_t maxIndex,
                                           double* fraction) {
  return lookup_detail::PrelookupClipWith(u, bp, maxIndex, fraction,
                                          lookup_detail::PlainSearch{});
}

// PrelookupClip with the search started from a hint (see HintedSearchIndex);
// same interval and fraction.
KIVRA_LOOKUP_INLINE uint32_t PrelookupClipHinted(double u, const double* bp, uint32_t maxIndex,
                                                 double* fraction, uint32_t* hint) {
  return lookup_detail::PrelookupClipWith(u, bp, maxIndex, fraction,
                                          lookup_detail::HintSearch{hint});
}

// Trilinear interpolation from three prelooked index/fraction pairs; stride is
// {1, N0, N0 * N1} (stride[0] unused).
template <typename Index, typename T, typename Table>
KIVRA_LOOKUP_INLINE T Interp3dPrelooked(const Index index[3], const T fraction[3],
                                        const Table& table, const uint32_t stride[3]) {
  Index base = index[2] * stride[2] + index[1] * stride[1] + index[0];
  const T f0 = fraction[0];
  const T a = Lerp<T>(table[base], table[base + 1], f0);
  const T b = Lerp<T>(table[base + stride[1]], table[base + stride[1] + 1], f0);
  const T front = Lerp<T>(a, b, fraction[1]);
  base = base + stride[2];
  const T c = Lerp<T>(table[base], table[base + 1], f0);
  const T d = Lerp<T>(table[base + stride[1]], table[base + stride[1] + 1], f0);
  const T back = Lerp<T>(c, d, fraction[1]);
  return Lerp<T>(front, back, fraction[2]);
}

// 1-D lookup clipped at both ends. The search walks from the interval of the
// previous call at the same site (held in *cache), which is cheap for inputs
// that move little between calls; the interval used is stored back.
//
// Prelookup1dCached is its first half, the interval and fraction; lookups of
// several tables over the same breakpoints and input share one. The interval
// does not depend on where the walk starts.
KIVRA_LOOKUP_INLINE uint32_t Prelookup1dCached(double u, const double* bp, uint32_t* cache,
                                               uint32_t maxIndex, double* fraction) {
  uint32_t i;
  double f;
  if (u <= bp[0]) {
    i = 0;
    f = 0.0;
  } else if (u < bp[maxIndex]) {
    // The cell holds 0 ... maxIndex - 1 once this routine has written it; the
    // bound keeps a cell that was never set from walking off the vector.
    i = *cache < maxIndex ? *cache : maxIndex - 1;
    while (u < bp[i]) --i;
    while (u >= bp[i + 1]) ++i;
    f = (u - bp[i]) / (bp[i + 1] - bp[i]);
  } else {
    i = maxIndex - 1;
    f = 1.0;
  }
  *cache = i;
  *fraction = f;
  return i;
}

KIVRA_LOOKUP_INLINE double Lookup1dCached(double u, const double* bp, const double* table,
                                          uint32_t* cache, uint32_t maxIndex) {
  double f;
  const uint32_t i = Prelookup1dCached(u, bp, cache, maxIndex, &f);
  return Lerp(table[i], table[i + 1], f);
}

// Interval and unclipped fraction for the extrapolating lookup: beyond either
// end the fraction continues the line through the end interval.
KIVRA_LOOKUP_INLINE uint32_t PrelookupExtrap(double u, const double* bp, uint32_t maxIndex,
                                             double* fraction) {
  return lookup_detail::PrelookupExtrapWith(u, bp, maxIndex, fraction,
                                            lookup_detail::PlainSearch{});
}

// PrelookupExtrap with the search started from a hint; same interval and
// fraction.
KIVRA_LOOKUP_INLINE uint32_t PrelookupExtrapHinted(double u, const double* bp, uint32_t maxIndex,
                                                   double* fraction, uint32_t* hint) {
  return lookup_detail::PrelookupExtrapWith(u, bp, maxIndex, fraction,
                                            lookup_detail::HintSearch{hint});
}

// The interval side of PrelookupExtrapHinted alone, for an evaluation that
// needs no fraction: the hint is left as PrelookupExtrapHinted leaves it.
KIVRA_LOOKUP_INLINE void TrackExtrapHint(double u, const double* bp, uint32_t maxIndex,
                                         uint32_t* hint) {
  if (!(u <= bp[0]) && u < bp[maxIndex]) HintedSearchIndex(u, bp, maxIndex, hint);
}

// The interval side of Prelookup1dCached alone: the same interval, stored in
// *cache, without the fraction.
KIVRA_LOOKUP_INLINE uint32_t Track1dCached(double u, const double* bp, uint32_t* cache,
                                           uint32_t maxIndex) {
  uint32_t i;
  if (u <= bp[0]) {
    i = 0;
  } else if (u < bp[maxIndex]) {
    i = *cache < maxIndex ? *cache : maxIndex - 1;
    while (u < bp[i]) --i;
    while (u >= bp[i + 1]) ++i;
  } else {
    i = maxIndex - 1;
  }
  *cache = i;
  return i;
}

// Bilinear interpolation (or extrapolation) from prelooked intervals of a
// table stored first input fastest.
template <typename Index, typename T, typename Table>
KIVRA_LOOKUP_INLINE T Interp2dPrelooked(Index i0, T f0, Index i1, T f1, const Table& table,
                                        uint32_t stride) {
  const Index base = i1 * stride + i0;
  const T low = Lerp<T>(table[base], table[base + 1], f0);
  const T high = Lerp<T>(table[base + stride], table[base + stride + 1], f0);
  return Lerp<T>(low, high, f1);
}

// 2-D lookup with linear extrapolation beyond both ends of each input.
KIVRA_LOOKUP_INLINE double Lookup2dExtrap(double u0, double u1, const double* bp0,
                                          const double* bp1, const double* table,
                                          const uint32_t maxIndex[2], uint32_t stride) {
  double f0;
  double f1;
  const uint32_t i0 = PrelookupExtrap(u0, bp0, maxIndex[0], &f0);
  const uint32_t i1 = PrelookupExtrap(u1, bp1, maxIndex[1], &f1);
  return Interp2dPrelooked(i0, f0, i1, f1, table, stride);
}

// Lookup2dExtrap with both searches started from hints; same result.
KIVRA_LOOKUP_INLINE double Lookup2dExtrapHinted(double u0, double u1, const double* bp0,
                                                const double* bp1, const double* table,
                                                const uint32_t maxIndex[2], uint32_t stride,
                                                uint32_t* hint0, uint32_t* hint1) {
  double f0;
  double f1;
  const uint32_t i0 = PrelookupExtrapHinted(u0, bp0, maxIndex[0], &f0, hint0);
  const uint32_t i1 = PrelookupExtrapHinted(u1, bp1, maxIndex[1], &f1, hint1);
  return Interp2dPrelooked(i0, f0, i1, f1, table, stride);
}

// The form the model's equations call inside a Choose: for one instance it
// runs only where it applies (active is true).
KIVRA_LOOKUP_INLINE double Lookup2dExtrapHinted(double u0, double u1, const double* bp0,
                                                const double* bp1, const double* table,
                                                const uint32_t maxIndex[2], uint32_t stride,
                                                uint32_t* hint0, uint32_t* hint1,
                                                bool /*active*/) {
  return Lookup2dExtrapHinted(u0, u1, bp0, bp1, table, maxIndex, stride, hint0, hint1);
}

}  // namespace kivra::internal