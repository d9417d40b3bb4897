#include "model/lookup_routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "model/battery_tables.h"

namespace kivra::internal {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Expects a and b to be the same double; NaN matches NaN whatever its sign.
void ExpectSameDouble(double expected, double actual, const std::string& what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
  } else {
    EXPECT_EQ(expected, actual) << what;
  }
}

// ---- Clipped 1-D lookups: PrelookupClip and Lookup1dCached ----

// The last interval ends in the pair whose fraction-1 interpolation does not
// reproduce the stored last entry.
constexpr double kBp[] = {1, 2, 4, 8, 16};
constexpr double kTable[] = {10, 20, 40, 1.0554, 0.027};
constexpr uint32_t kMaxIndex = 4;

struct ClipCase {
  const char* name;
  double u;
  uint32_t index;
  double fraction;
  double value;
};

const ClipCase kClipCases[] = {
    {"minus_infinity", -kInf, 0, 0.0, 10},
    {"below_first", -3, 0, 0.0, 10},
    {"at_first", 1, 0, 0.0, 10},
    {"inside_first", 1.5, 0, 0.5, 15},
    {"at_interior_breakpoint", 2, 1, 0.0, 20},
    {"inside_interior", 3, 1, 0.5, 30},
    {"at_last_interior_breakpoint", 8, 3, 0.0, 1.0554},
    {"at_last", 16, 3, 1.0, 0.026999999999999913},
    {"above_last", 1e9, 3, 1.0, 0.026999999999999913},
    {"plus_infinity", kInf, 3, 1.0, 0.026999999999999913},
    {"nan_takes_upper_end", kNaN, 3, 1.0, 0.026999999999999913},
};

class ClipLookup : public testing::TestWithParam<ClipCase> {};

TEST_P(ClipLookup, PrelookupGivesIntervalAndClippedFraction) {
  const ClipCase& c = GetParam();
  double fraction = -1;
  EXPECT_EQ(PrelookupClip(c.u, kBp, kMaxIndex, &fraction), c.index);
  EXPECT_EQ(fraction, c.fraction);
}

TEST_P(ClipLookup, CachedLookupIgnoresTheStartingIndexAndStoresTheOneUsed) {
  const ClipCase& c = GetParam();
  // Every valid interval, and cells that were never set to one.
  for (uint32_t start : {0u, 1u, 2u, 3u, 1000u, 0xFFFFFFFFu}) {
    uint32_t cache = start;
    const double value = Lookup1dCached(c.u, kBp, kTable, &cache, kMaxIndex);
    EXPECT_EQ(value, c.value) << "cache started at " << start;
    EXPECT_EQ(cache, c.index) << "cache started at " << start;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipLookup, testing::ValuesIn(kClipCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClipLookup, TwoPointVectorAlwaysUsesIntervalZero) {
  const double bp[] = {0.25, 0.28};
  const double table[] = {0, 1};
  for (double u : {-1.0, 0.25, 0.26, 0.28, 5.0, kNaN}) {
    double f = -1;
    EXPECT_EQ(PrelookupClip(u, bp, 1, &f), 0u) << u;
    uint32_t cache = 0;
    Lookup1dCached(u, bp, table, &cache, 1);
    EXPECT_EQ(cache, 0u) << u;
  }
}

// The model's own factor curves at their clipped ends and on the 50-55 degC ramp.
TEST(ClipLookup, PowerLimitFactorCurves) {
  using T = BatteryTables;
  struct Row {
    const double* table;
    double temp_C;
    double factor;
  };
  const Row rows[] = {
      {T::plim_ktemp_chg, 55, 0.026999999999999913},
      {T::plim_ktemp_chg, 80, 0.026999999999999913},
      {T::plim_ktemp_dis, 55, 0.1139},
      {T::plim_ktemp_dis, -30, 0.1139},
      {T::plim_ktemp_chg, -45, 0.027},
      {T::plim_ktemp_chg, 50, 1.0554},
      {T::plim_ktemp_chg, 52.5, (0.027 - 1.0554) * 0.5 + 1.0554},
  };
  for (const Row& r : rows) {
    uint32_t cache = 3;
    EXPECT_EQ(Lookup1dCached(r.temp_C, T::plim_ktemp_bp, r.table, &cache, 9), r.factor) << r.temp_C;
  }
}

// ---- BinarySearchIndex against a linear scan over the model's breakpoint vectors ----

struct ModelVector {
  const double* bp;
  uint32_t maxIndex;
};

std::vector<ModelVector> EveryModelVector() {
  using T = BatteryTables;
  return {{T::plim_temp_bp, 8}, {T::plim_soc_bp, 8},    {T::plim_ktemp_bp, 9},
          {T::ocv_temp_bp, 7},  {T::ocv_soc_bp, 11},    {T::eff_temp_bp, 3},
          {T::eff_soc_bp, 4},   {T::imp_current_bp, 5}, {T::imp_soc_bp, 10},
          {T::imp_temp_bp, 1}};
}

// Every breakpoint, its neighbours and the interval midpoints.
std::vector<double> ProbesOf(const ModelVector& v) {
  std::vector<double> probes;
  for (uint32_t k = 0; k < v.maxIndex; ++k) {
    if (k > 0) probes.push_back(v.bp[k]);
    probes.push_back(std::nextafter(v.bp[k], kInf));
    probes.push_back((v.bp[k] + v.bp[k + 1]) / 2);
    probes.push_back(std::nextafter(v.bp[k + 1], -kInf));
  }
  return probes;
}

TEST(BinarySearchIndex, AgreesWithLinearScanOnEveryModelVector) {
  for (const ModelVector& v : EveryModelVector()) {
    for (double u : ProbesOf(v)) {
      uint32_t expected = 0;
      while (expected + 1 < v.maxIndex && u >= v.bp[expected + 1]) ++expected;
      EXPECT_EQ(BinarySearchIndex(u, v.bp, v.maxIndex / 2, v.maxIndex), expected)
          << "u=" << u << " maxIndex=" << v.maxIndex;
    }
    // Outside the range the search settles on the end intervals.
    EXPECT_EQ(BinarySearchIndex(-kInf, v.bp, v.maxIndex / 2, v.maxIndex), 0u);
    EXPECT_EQ(BinarySearchIndex(kInf, v.bp, v.maxIndex / 2, v.maxIndex), v.maxIndex - 1);
    EXPECT_EQ(BinarySearchIndex(kNaN, v.bp, v.maxIndex / 2, v.maxIndex), v.maxIndex - 1);
  }
}

// A hint only says where the search starts: from any hint, in range or not,
// the hinted prelookups give the plain ones' interval and fraction, and leave
// the interval used as the next hint.
TEST(HintedPrelookup, SameResultFromEveryHint) {
  for (const ModelVector& v : EveryModelVector()) {
    std::vector<double> inputs = ProbesOf(v);
    inputs.insert(inputs.end(), {v.bp[0], v.bp[v.maxIndex], v.bp[0] - 1.0,
                                 v.bp[v.maxIndex] + 1.0, -kInf, kInf, kNaN});
    for (double u : inputs) {
      double clipFraction;
      double extrapFraction;
      const uint32_t clip = PrelookupClip(u, v.bp, v.maxIndex, &clipFraction);
      const uint32_t extrap = PrelookupExtrap(u, v.bp, v.maxIndex, &extrapFraction);
      for (uint32_t start : {0u, v.maxIndex / 2, v.maxIndex - 1, v.maxIndex, v.maxIndex + 7,
                             UINT32_MAX}) {
        uint32_t hint = start;
        double fraction;
        EXPECT_EQ(PrelookupClipHinted(u, v.bp, v.maxIndex, &fraction, &hint), clip)
            << "u=" << u << " hint=" << start;
        ExpectSameDouble(clipFraction, fraction, "clip fraction");
        hint = start;
        EXPECT_EQ(PrelookupExtrapHinted(u, v.bp, v.maxIndex, &fraction, &hint), extrap)
            << "u=" << u << " hint=" << start;
        ExpectSameDouble(extrapFraction, fraction, "extrapolation fraction");
        if (v.bp[0] < u && u < v.bp[v.maxIndex]) {
          EXPECT_EQ(hint, extrap);
        }
      }
    }
  }
}

// ---- Interp3dPrelooked over a linear field, reached through PrelookupClip ----

// g(u0, u1, u2) = u0 + 10 u1 + 100 u2 on a 3 x 2 x 2 grid: interpolation of a
// linear field is exact, so every point inside the grid reproduces g, and
// points outside reproduce g at the clipped coordinates.
TEST(Interp3dPrelooked, ReproducesLinearFieldWithClipping) {
  const double bp0[] = {0, 1, 2};
  const double bp1[] = {0, 1};
  const double bp2[] = {0, 1};
  const uint32_t stride[3] = {1, 3, 6};
  double table[12];
  for (int i2 = 0; i2 < 2; ++i2)
    for (int i1 = 0; i1 < 2; ++i1)
      for (int i0 = 0; i0 < 3; ++i0) table[i0 + 3 * i1 + 6 * i2] = i0 + 10.0 * i1 + 100.0 * i2;

  struct Row {
    double u[3];
    double expected;
  };
  const Row rows[] = {
      {{0, 0, 0}, 0},     {{1.5, 0.5, 0.25}, 31.5}, {{2, 1, 1}, 112},          {{1, 0, 1}, 101},
      {{-1, 2, 0.5}, 60}, {{9, -3, 7}, 102},        {{kNaN, kNaN, kNaN}, 112},
  };
  for (const Row& r : rows) {
    uint32_t index[3];
    double fraction[3];
    index[0] = PrelookupClip(r.u[0], bp0, 2, &fraction[0]);
    index[1] = PrelookupClip(r.u[1], bp1, 1, &fraction[1]);
    index[2] = PrelookupClip(r.u[2], bp2, 1, &fraction[2]);
    EXPECT_EQ(Interp3dPrelooked(index, fraction, table, stride), r.expected)
        << r.u[0] << "," << r.u[1] << "," << r.u[2];
  }
}

// ---- Lookup2dExtrap ----

// A linear field u0 + 100 u1 on a 3 x 2 grid: extrapolation continues it
// exactly beyond every end.
struct ExtrapCase {
  const char* name;
  double u0;
  double u1;
  double expected;
};

const ExtrapCase kExtrapCases[] = {
    {"at_first_breakpoints", 0, 0, 0},
    {"inside", 5, 0.5, 55},
    {"at_interior_breakpoint", 10, 0, 10},
    {"at_last_breakpoints", 20, 1, 120},
    {"below_both", -10, -1, -110},
    {"above_both", 30, 2, 230},
    {"below_first_above_second", -5, 1.5, 145},
    {"nan_first", kNaN, 0.5, kNaN},
    {"nan_second", 5, kNaN, kNaN},
};

class Extrap2d : public testing::TestWithParam<ExtrapCase> {};

TEST_P(Extrap2d, ContinuesTheEndLines) {
  const ExtrapCase& c = GetParam();
  const double bp0[] = {0, 10, 20};
  const double bp1[] = {0, 1};
  const double table[] = {0, 10, 20, 100, 110, 120};
  const uint32_t limits[2] = {2, 1};
  ExpectSameDouble(c.expected, Lookup2dExtrap(c.u0, c.u1, bp0, bp1, table, limits, 3), c.name);
}

INSTANTIATE_TEST_SUITE_P(Cases, Extrap2d, testing::ValuesIn(kExtrapCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Extrap2d, DischargePowerMapHalfwayBetweenTemperatures) {
  using T = BatteryTables;
  EXPECT_EQ(Lookup2dExtrap(25, 0.5, T::plim_temp_bp, T::plim_soc_bp, T::plim_dis_W,
                           T::plim_max_index, T::plim_stride),
            1035.5);
}

}  // namespace
}  // namespace kivra::internal