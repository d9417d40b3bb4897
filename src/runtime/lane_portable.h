// The lane engine's number types in plain C++: four instances side by side,
// each operation applied to each in turn. The code for any x86-64 (and
// Windows); its memory layout is that of the AVX2 types (lane_avx2.h), so
// that both step the same stored blocks.
#pragma once

#include <cstdint>

#include "runtime/lane_common.h"

namespace kivra::internal::lanes::portable {

struct alignas(32) Mask {
  uint64_t m[kWidth];  // all ones where true
};

struct alignas(16) Index {
  uint32_t i[kWidth];
  Index() = default;
  Index(uint32_t v) : i{v, v, v, v} {}  // NOLINT: the same for every lane
};

struct alignas(32) Vec {
  using IndexType = Index;
  double d[kWidth];
  Vec() = default;
  Vec(double v) : d{v, v, v, v} {}  // NOLINT: a constant for every lane

  static Vec Load(const double* p) { return Vec{p[0], p[1], p[2], p[3]}; }
  void Store(double* p) const {
    for (int l = 0; l < kWidth; ++l) p[l] = d[l];
  }

 private:
  Vec(double a, double b, double c, double e) : d{a, b, c, e} {}
};

#define KIVRA_LANE_BINARY(op)                                     \
  inline Vec operator op(Vec a, Vec b) {                          \
    Vec r;                                                        \
    for (int l = 0; l < kWidth; ++l) r.d[l] = a.d[l] op b.d[l];   \
    return r;                                                     \
  }
KIVRA_LANE_BINARY(+)
KIVRA_LANE_BINARY(-)
KIVRA_LANE_BINARY(*)
KIVRA_LANE_BINARY(/)
#undef KIVRA_LANE_BINARY

inline Vec operator-(Vec a) {
  Vec r;
  for (int l = 0; l < kWidth; ++l) r.d[l] = -a.d[l];
  return r;
}

#define KIVRA_LANE_COMPARE(op)                                                    \
  inline Mask operator op(Vec a, Vec b) {                                         \
    Mask r;                                                                       \
    for (int l = 0; l < kWidth; ++l) r.m[l] = a.d[l] op b.d[l] ? ~uint64_t{0} : 0; \
    return r;                                                                     \
  }
KIVRA_LANE_COMPARE(<)
KIVRA_LANE_COMPARE(<=)
KIVRA_LANE_COMPARE(>)
KIVRA_LANE_COMPARE(>=)
#undef KIVRA_LANE_COMPARE

inline Mask operator&&(Mask a, Mask b) {
  Mask r;
  for (int l = 0; l < kWidth; ++l) r.m[l] = a.m[l] & b.m[l];
  return r;
}
inline Mask operator||(Mask a, Mask b) {
  Mask r;
  for (int l = 0; l < kWidth; ++l) r.m[l] = a.m[l] | b.m[l];
  return r;
}
inline Mask operator!(Mask a) {
  Mask r;
  for (int l = 0; l < kWidth; ++l) r.m[l] = ~a.m[l];
  return r;
}
inline bool All(Mask a) { return (a.m[0] & a.m[1] & a.m[2] & a.m[3]) != 0; }
inline bool None(Mask a) { return (a.m[0] | a.m[1] | a.m[2] | a.m[3]) == 0; }
inline Mask MaskOf(bool on) {
  const uint64_t v = on ? ~uint64_t{0} : 0;
  return Mask{{v, v, v, v}};
}

inline Vec Select(Mask take, Vec a, Vec b) {
  Vec r;
  for (int l = 0; l < kWidth; ++l) r.d[l] = take.m[l] != 0 ? a.d[l] : b.d[l];
  return r;
}
inline Index Select(Mask take, Index a, Index b) {
  Index r;
  for (int l = 0; l < kWidth; ++l) r.i[l] = take.m[l] != 0 ? a.i[l] : b.i[l];
  return r;
}
inline Mask Select(Mask take, Mask a, Mask b) { return (take && a) || (!take && b); }

inline Index Min(Index a, uint32_t b) {
  Index r;
  for (int l = 0; l < kWidth; ++l) r.i[l] = a.i[l] < b ? a.i[l] : b;
  return r;
}
inline Index operator+(Index a, Index b) {
  Index r;
  for (int l = 0; l < kWidth; ++l) r.i[l] = a.i[l] + b.i[l];
  return r;
}
inline Index operator*(Index a, uint32_t k) {
  Index r;
  for (int l = 0; l < kWidth; ++l) r.i[l] = a.i[l] * k;
  return r;
}

// Lane l's value of node i[l] of a table stored node by node, kWidth
// values (one per lane) per node.
inline Vec Gather(const double* nodes, Index i) {
  Vec r;
  for (int l = 0; l < kWidth; ++l) r.d[l] = nodes[i.i[l] * kWidth + l];
  return r;
}

// The four corners of a 2-D cell whose first corner is node base[l] for
// lane l: base, base + 1, base + stride, base + stride + 1.
// Rows to columns: v[k]'s lane l becomes v[l]'s lane k.
inline void Transpose4(Vec v[4]) {
  Vec t[4];
  for (int k = 0; k < 4; ++k) {
    for (int l = 0; l < kWidth; ++l) t[l].d[k] = v[k].d[l];
  }
  for (int k = 0; k < 4; ++k) v[k] = t[k];
}

// Nodes i[l] and i[l] + 1 for lane l.
inline void GatherPair(const double* nodes, Index i, Vec pair[2]) {
  for (int l = 0; l < kWidth; ++l) {
    const double* at = nodes + i.i[l] * kWidth + l;
    pair[0].d[l] = at[0];
    pair[1].d[l] = at[kWidth];
  }
}
inline void GatherCorners(const double* nodes, Index base, uint32_t stride, Vec corner[4]) {
  const uint32_t up = stride * kWidth;
  for (int l = 0; l < kWidth; ++l) {
    const double* at = nodes + base.i[l] * kWidth + l;
    corner[0].d[l] = at[0];
    corner[1].d[l] = at[kWidth];
    corner[2].d[l] = at[up];
    corner[3].d[l] = at[up + kWidth];
  }
}

// A per-lane count of the masks it was given that held.
struct Count {
  uint32_t c[kWidth];
};
inline Count ZeroCount(Vec) { return Count{{0, 0, 0, 0}}; }
inline Count CountIf(Count n, Mask m) {
  for (int l = 0; l < kWidth; ++l) n.c[l] += m.m[l] != 0 ? 1 : 0;
  return n;
}
inline Index ToIndex(Count n) {
  Index r;
  for (int l = 0; l < kWidth; ++l) r.i[l] = n.c[l];
  return r;
}

inline Mask AllLanes(Vec) { return MaskOf(true); }
inline Mask IsSet(Mask flag) { return flag; }
inline void SetFlag(Mask& flag, bool on) { flag = MaskOf(on); }

using lanes::Choose;

}  // namespace kivra::internal::lanes::portable
