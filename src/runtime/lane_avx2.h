// The lane engine's number types in AVX2 registers: four doubles per
// operation. Only the translation unit built with -mavx2 includes this
// header. Comparisons are the ordered, quiet ones (false for NaN, as in
// C++); there is no fused multiply-add. Memory layout as lane_portable.h.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "runtime/lane_common.h"

namespace kivra::internal::lanes::avx2 {

#define KIVRA_LANE_INLINE [[gnu::always_inline]] inline

struct Mask {
  __m256d m;  // all ones where true
};

struct Index {
  __m128i i;
  Index() = default;
  KIVRA_LANE_INLINE Index(uint32_t v) : i(_mm_set1_epi32(static_cast<int>(v))) {}  // NOLINT
  KIVRA_LANE_INLINE explicit Index(__m128i v) : i(v) {}
};

struct Vec {
  using IndexType = Index;
  __m256d v;
  Vec() = default;
  KIVRA_LANE_INLINE Vec(double d) : v(_mm256_set1_pd(d)) {}  // NOLINT: a constant for every lane
  KIVRA_LANE_INLINE explicit Vec(__m256d d) : v(d) {}
  KIVRA_LANE_INLINE static Vec Load(const double* p) { return Vec(_mm256_loadu_pd(p)); }
  KIVRA_LANE_INLINE void Store(double* p) const { _mm256_storeu_pd(p, v); }
};

KIVRA_LANE_INLINE Vec operator+(Vec a, Vec b) { return Vec(_mm256_add_pd(a.v, b.v)); }
KIVRA_LANE_INLINE Vec operator-(Vec a, Vec b) { return Vec(_mm256_sub_pd(a.v, b.v)); }
KIVRA_LANE_INLINE Vec operator*(Vec a, Vec b) { return Vec(_mm256_mul_pd(a.v, b.v)); }
KIVRA_LANE_INLINE Vec operator/(Vec a, Vec b) { return Vec(_mm256_div_pd(a.v, b.v)); }
// IEEE negation flips the sign bit only, as for one double.
KIVRA_LANE_INLINE Vec operator-(Vec a) { return Vec(_mm256_xor_pd(a.v, _mm256_set1_pd(-0.0))); }

KIVRA_LANE_INLINE Mask operator<(Vec a, Vec b) { return Mask{_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)}; }
KIVRA_LANE_INLINE Mask operator<=(Vec a, Vec b) { return Mask{_mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ)}; }
KIVRA_LANE_INLINE Mask operator>(Vec a, Vec b) { return Mask{_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)}; }
KIVRA_LANE_INLINE Mask operator>=(Vec a, Vec b) { return Mask{_mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ)}; }

KIVRA_LANE_INLINE Mask operator&&(Mask a, Mask b) { return Mask{_mm256_and_pd(a.m, b.m)}; }
KIVRA_LANE_INLINE Mask operator||(Mask a, Mask b) { return Mask{_mm256_or_pd(a.m, b.m)}; }
KIVRA_LANE_INLINE Mask operator!(Mask a) {
  return Mask{_mm256_xor_pd(a.m, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)))};
}
KIVRA_LANE_INLINE bool All(Mask a) { return _mm256_movemask_pd(a.m) == 0xF; }
KIVRA_LANE_INLINE bool None(Mask a) { return _mm256_movemask_pd(a.m) == 0; }
KIVRA_LANE_INLINE Mask MaskOf(bool on) {
  return Mask{_mm256_castsi256_pd(_mm256_set1_epi64x(on ? -1 : 0))};
}
KIVRA_LANE_INLINE Mask AllLanes(Vec) { return MaskOf(true); }

KIVRA_LANE_INLINE Vec Select(Mask take, Vec a, Vec b) {
  return Vec(_mm256_blendv_pd(b.v, a.v, take.m));
}
KIVRA_LANE_INLINE Mask Select(Mask take, Mask a, Mask b) {
  return Mask{_mm256_blendv_pd(b.m, a.m, take.m)};
}
// The 64-bit lane masks narrowed to 32-bit lanes for the indices.
KIVRA_LANE_INLINE __m128i Narrow(Mask take) {
  const __m256i picked = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(take.m),
                                                     _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
  return _mm256_castsi256_si128(picked);
}
KIVRA_LANE_INLINE Index Select(Mask take, Index a, Index b) {
  return Index(_mm_blendv_epi8(b.i, a.i, Narrow(take)));
}

KIVRA_LANE_INLINE Index Min(Index a, uint32_t b) {
  return Index(_mm_min_epu32(a.i, _mm_set1_epi32(static_cast<int>(b))));
}
KIVRA_LANE_INLINE Index operator+(Index a, Index b) { return Index(_mm_add_epi32(a.i, b.i)); }
KIVRA_LANE_INLINE Index operator*(Index a, uint32_t k) {
  return Index(_mm_mullo_epi32(a.i, _mm_set1_epi32(static_cast<int>(k))));
}

// Lane l's value of node i[l]: four scalar loads, which cost less here than
// a gather instruction or a test for lanes sharing a node.
KIVRA_LANE_INLINE Vec Gather(const double* nodes, Index i) {
  const uint32_t i0 = static_cast<uint32_t>(_mm_cvtsi128_si32(i.i));
  const uint32_t i1 = static_cast<uint32_t>(_mm_extract_epi32(i.i, 1));
  const uint32_t i2 = static_cast<uint32_t>(_mm_extract_epi32(i.i, 2));
  const uint32_t i3 = static_cast<uint32_t>(_mm_extract_epi32(i.i, 3));
  const __m128d low = _mm_loadh_pd(_mm_load_sd(nodes + i0 * 4), nodes + i1 * 4 + 1);
  const __m128d high = _mm_loadh_pd(_mm_load_sd(nodes + i2 * 4 + 2), nodes + i3 * 4 + 3);
  return Vec(_mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1));
}

// The four corners of a 2-D cell whose first corner is node base[l] for
// lane l: base, base + 1, base + stride, base + stride + 1. Each lane's
// index is taken out once for all four.
KIVRA_LANE_INLINE __m256d Pack(const double* a, const double* b, const double* c,
                               const double* d) {
  const __m128d low = _mm_loadh_pd(_mm_load_sd(a), b);
  const __m128d high = _mm_loadh_pd(_mm_load_sd(c), d);
  return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
}
// Rows to columns: v[k]'s lane l becomes v[l]'s lane k.
KIVRA_LANE_INLINE void Transpose4(Vec v[4]) {
  const __m256d t0 = _mm256_unpacklo_pd(v[0].v, v[1].v);
  const __m256d t1 = _mm256_unpackhi_pd(v[0].v, v[1].v);
  const __m256d t2 = _mm256_unpacklo_pd(v[2].v, v[3].v);
  const __m256d t3 = _mm256_unpackhi_pd(v[2].v, v[3].v);
  v[0] = Vec(_mm256_permute2f128_pd(t0, t2, 0x20));
  v[1] = Vec(_mm256_permute2f128_pd(t1, t3, 0x20));
  v[2] = Vec(_mm256_permute2f128_pd(t0, t2, 0x31));
  v[3] = Vec(_mm256_permute2f128_pd(t1, t3, 0x31));
}

// Nodes i[l] and i[l] + 1 for lane l.
KIVRA_LANE_INLINE void GatherPair(const double* nodes, Index i, Vec pair[2]) {
  const double* p0 = nodes + static_cast<uint32_t>(_mm_cvtsi128_si32(i.i)) * 4;
  const double* p1 = nodes + static_cast<uint32_t>(_mm_extract_epi32(i.i, 1)) * 4 + 1;
  const double* p2 = nodes + static_cast<uint32_t>(_mm_extract_epi32(i.i, 2)) * 4 + 2;
  const double* p3 = nodes + static_cast<uint32_t>(_mm_extract_epi32(i.i, 3)) * 4 + 3;
  pair[0] = Vec(Pack(p0, p1, p2, p3));
  pair[1] = Vec(Pack(p0 + 4, p1 + 4, p2 + 4, p3 + 4));
}
KIVRA_LANE_INLINE void GatherCorners(const double* nodes, Index base, uint32_t stride,
                                     Vec corner[4]) {
  const double* p0 = nodes + static_cast<uint32_t>(_mm_cvtsi128_si32(base.i)) * 4;
  const double* p1 = nodes + static_cast<uint32_t>(_mm_extract_epi32(base.i, 1)) * 4 + 1;
  const double* p2 = nodes + static_cast<uint32_t>(_mm_extract_epi32(base.i, 2)) * 4 + 2;
  const double* p3 = nodes + static_cast<uint32_t>(_mm_extract_epi32(base.i, 3)) * 4 + 3;
  const uint32_t up = stride * 4;
  corner[0] = Vec(Pack(p0, p1, p2, p3));
  corner[1] = Vec(Pack(p0 + 4, p1 + 4, p2 + 4, p3 + 4));
  corner[2] = Vec(Pack(p0 + up, p1 + up, p2 + up, p3 + up));
  corner[3] = Vec(Pack(p0 + up + 4, p1 + up + 4, p2 + up + 4, p3 + up + 4));
}

// A per-lane count of the masks it was given that held, in 64-bit lanes
// (a true mask is -1, so subtracting it counts one).
struct Count {
  __m256i c;
};
KIVRA_LANE_INLINE Count ZeroCount(Vec) { return Count{_mm256_setzero_si256()}; }
KIVRA_LANE_INLINE Count CountIf(Count n, Mask m) {
  return Count{_mm256_sub_epi64(n.c, _mm256_castpd_si256(m.m))};
}
KIVRA_LANE_INLINE Index ToIndex(Count n) {
  const __m256i picked =
      _mm256_permutevar8x32_epi32(n.c, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
  return Index(_mm256_castsi256_si128(picked));
}

KIVRA_LANE_INLINE Mask IsSet(Mask flag) { return flag; }
KIVRA_LANE_INLINE void SetFlag(Mask& flag, bool on) { flag = MaskOf(on); }

using lanes::Choose;

#undef KIVRA_LANE_INLINE

}  // namespace kivra::internal::lanes::avx2
