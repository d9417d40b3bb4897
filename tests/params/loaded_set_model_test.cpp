// The model with sets other than the compiled-in record: the run-time path
// against the compiled-in one, other table sizes against an independent
// interpolation, a second cell against the first, and a charge limit that
// follows the capacity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "api/api_instance.h"
#include "example_sets.h"
#include "kivra/kivra.h"
#include "kivra/kivra_params.h"
#include "model/battery_fixture.h"
#include "api/api_params.h"

namespace kivra::internal {
namespace {

using params::ParameterSet;
using test::LoadExample;

// An instance of the API, optionally pointed at a record of the test's.
struct ApiRun {
  kivra_instance* instance = nullptr;
  explicit ApiRun(const kivra_params* set = nullptr,
               const BatteryParameters* record = nullptr) {
    kivra_options options;
    kivra_options_init(&options);
    options.params = set;
    EXPECT_EQ(kivra_create(&options, &instance), KIVRA_OK);
    if (record != nullptr) instance->engine.model.params = record;
  }
  ~ApiRun() { kivra_destroy(instance); }
  std::vector<double> Step(const std::vector<double>& inputs) {
    std::vector<double> out(KIVRA_OUTPUT_COUNT);
    EXPECT_EQ(kivra_set_inputs(instance, inputs.data(), KIVRA_INPUT_COUNT), KIVRA_OK);
    EXPECT_EQ(kivra_step(instance, out.data()), KIVRA_OK);
    return out;
  }
};

std::vector<double> DefaultInputs() {
  std::vector<double> in(KIVRA_INPUT_COUNT);
  EXPECT_EQ(kivra_get_inputs(ApiRun().instance, in.data(), KIVRA_INPUT_COUNT), KIVRA_OK);
  return in;
}

// Discharge and charge pulses with rests: the pack heats, the SOC crosses
// breakpoints, both directions' tables are read.
double ProfileCurrent(int k) {
  const int phase = (k / 4000) % 5;
  const double ramp = static_cast<double>(k % 4000) / 4000.0;
  switch (phase) {
    case 0: return 120.0 * ramp;
    case 1: return -90.0;
    case 2: return 0.0;
    case 3: return 60.0 - 150.0 * ramp;
    default: return 35.0;
  }
}

// A copy of the compiled-in record at another address runs the run-time
// path (sizes and tables read from the record). With the layers marked as
// differing it also interpolates across temperature in three dimensions.
// Both must give the compiled-in path's results bit for bit.
struct PathCase {
  const char* name;
  bool threeDimensional;
};

class RunTimePath : public testing::TestWithParam<PathCase> {};

TEST_P(RunTimePath, MatchesTheCompiledInRecordBitForBit) {
  BatteryParameters copy = BuiltInBatteryParameters();
  if (GetParam().threeDimensional) {
    ImpedanceTables& t = copy.impedance;
    for (ImpedanceGrid* g : {&t.rs_dis_ohm, &t.rs_chg_ohm, &t.rlt_dis_ohm, &t.rlt_chg_ohm,
                             &t.clt_dis_F, &t.clt_chg_F, &t.rst_dis_ohm, &t.rst_chg_ohm,
                             &t.cst_dis_F, &t.cst_chg_F}) {
      g->layersRepeat = false;
    }
    t.allLayersRepeat = false;
  }
  ApiRun builtIn;
  ApiRun runTime(nullptr, &copy);
  std::vector<double> in = DefaultInputs();
  in[5] = 0.85;  // soc_init
  in[12] = 50;   // thermal_mass_JK: a pack that heats quickly
  for (int k = 0; k < 20000; ++k) {
    in[0] = ProfileCurrent(k);
    in[3] = -5.0 + 0.003 * k;  // ambient from -5 to 55 degC
    const std::vector<double> a = builtIn.Step(in);
    const std::vector<double> b = runTime.Step(in);
    ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << "step " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, RunTimePath,
                         testing::Values(PathCase{"two_dimensional_reads", false},
                                         PathCase{"three_dimensional_reads", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Independent multilinear interpolation over a table of the set's data:
// intervals found by scanning, each input clipped or extrapolated.
double Interpolate(const params::ParameterData& d, int table, const std::vector<double>& at,
                   bool extrapolate) {
  const params::KeySpec& keyDef = params::KeyDef(table);
  std::vector<size_t> lo(keyDef.rank);
  std::vector<double> w(keyDef.rank);
  for (int dim = 0; dim < keyDef.rank; ++dim) {
    const std::vector<double>& bp = d.values[keyDef.axes[dim]];
    double u = at[dim];
    if (!extrapolate) u = std::fmin(std::fmax(u, bp.front()), bp.back());
    size_t i = 0;
    while (i + 2 < bp.size() && u >= bp[i + 1]) ++i;
    lo[dim] = i;
    w[dim] = (u - bp[i]) / (bp[i + 1] - bp[i]);
  }
  double sum = 0.0;
  for (int corner = 0; corner < (1 << keyDef.rank); ++corner) {
    size_t flat = 0;
    double weight = 1.0;
    for (int dim = 0; dim < keyDef.rank; ++dim) {
      const bool up = (corner >> dim) & 1;
      flat = flat * d.shapes[table][dim] + lo[dim] + (up ? 1 : 0);
      weight *= up ? w[dim] : 1.0 - w[dim];
    }
    sum += weight * d.values[table][flat];
  }
  return sum;
}

testing::AssertionResult Close(double expected, double actual) {
  if (std::fabs(expected - actual) <= 1e-12 * std::fabs(expected)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "expected " << expected << ", got " << actual;
}

// The 20 Ah example has other sizes everywhere (21 SOC and 4 temperature
// OCV breakpoints, 5 x 5 x 3 impedance tables whose layers differ).
TEST(OtherSizes, FirstStepMatchesAnIndependentInterpolation) {
  using namespace params;
  const ParameterSet set = LoadExample("example-20Ah-cell.json");
  ASSERT_FALSE(set.parameters().impedance.allLayersRepeat);
  const ParameterData& d = set.data();
  struct Point {
    double temp_C, soc, current_A;
  };
  for (const Point& p : {Point{25, 0.5, 40}, Point{-3, 0.12, -75}, Point{47, 0.93, 350},
                         Point{12.5, 0.61, -10}, Point{-30, 0.04, 5}}) {
    test::HostInputs in = test::WorkedInputs();
    in[kTempInitC] = p.temp_C;
    in[kSocInit] = p.soc;
    in[kCurrent1A] = p.current_A;
    in[kCapacityAh] = 20;
    test::Battery b(in, set.parameters());
    b.Evaluate();
    ASSERT_EQ(b.sig.ees_SOC, p.soc);
    const double n = in[kNSeries];
    const int ocvTable = p.current_A < 0 ? kOcvCharge : kOcvDischarge;
    EXPECT_TRUE(Close(Interpolate(d, ocvTable, {p.soc, p.temp_C}, true) * n, b.sig.batt_ocv_V))
        << p.temp_C << " " << p.soc;
    EXPECT_TRUE(Close(Interpolate(d, kRsDischarge, {p.temp_C, p.soc, -p.current_A}, false) * n,
                      b.sig.batt_rs_dis_ohm));
    EXPECT_TRUE(Close(Interpolate(d, kRsCharge, {p.temp_C, p.soc, p.current_A}, false) * n,
                      b.sig.batt_rs_chg_ohm));
    const double maxDis_kW = Interpolate(d, kFactorTempDischarge, {p.temp_C}, false) *
                             Interpolate(d, kFactorSocDis, {p.soc}, false) *
                             Interpolate(d, kPlimDischarge, {p.soc, p.temp_C}, true) * n * 0.001;
    EXPECT_TRUE(Close(maxDis_kW, b.sig.batt_max_dis_pwr_kW));
  }
}

// The 20 Ah cell against the built-in cell scaled to the same capacity: the
// same current moves the charge counter identically, but a quarter of the
// resistance gives a far smaller voltage drop, and four times the power map
// four times the power limit.
TEST(SecondCell, DiffersWhereItShould) {
  kivra_params* scaled = nullptr;
  kivra_params* big = nullptr;
  char message[256];
  ASSERT_EQ(kivra_params_load_file(test::ExamplePath("builtin-scaled.json").c_str(), &scaled,
                                   message, sizeof message),
            KIVRA_OK)
      << message;
  ASSERT_EQ(kivra_params_load_file(test::ExamplePath("example-20Ah-cell.json").c_str(), &big,
                                   message, sizeof message),
            KIVRA_OK)
      << message;
  ApiRun a(scaled);
  ApiRun b(big);
  kivra_params_free(scaled);  // the instances keep their own copies
  kivra_params_free(big);
  std::vector<double> in = DefaultInputs();
  in[0] = 40;   // A, discharging
  in[4] = 20;   // capacity_Ah
  for (int k = 0; k < 5000; ++k) {
    const std::vector<double> x = a.Step(in);
    const std::vector<double> y = b.Step(in);
    ASSERT_EQ(x[3], y[3]) << "SOC at step " << k;
    if (k == 0) {
      EXPECT_EQ(y[4], 4.0 * x[4]) << "discharge power limit";
    }
    if (k == 4999) {
      const double dropA = x[2] - x[1];  // open-circuit minus terminal voltage
      const double dropB = y[2] - y[1];
      EXPECT_GT(dropA, 0.0);
      EXPECT_GT(dropB, 0.0);
      EXPECT_LT(dropB, 0.4 * dropA) << dropA << " " << dropB;
      EXPECT_LT(y[8], 0.3 * x[8]) << "series resistance";
    }
  }
}

struct LimitCase {
  const char* name;
  const char* file;  // nullptr: the built-in set
  double startSoc;
};

class ChargeLimit : public testing::TestWithParam<LimitCase> {};

// 88 Ah, half full: the built-in set's fixed limit of 4.4 Ah holds the SOC at
// 0.05; a limit that follows the capacity starts at 0.5. Charging from 0.99
// then fills the pack to SOC 1 exactly and never beyond.
TEST_P(ChargeLimit, FollowsTheCapacityOnlyWhenTheSetSaysSo) {
  kivra_params* set = nullptr;
  if (GetParam().file != nullptr) {
    ASSERT_EQ(kivra_params_load_file(test::ExamplePath(GetParam().file).c_str(), &set, nullptr, 0),
              KIVRA_OK);
  }
  std::vector<double> in = DefaultInputs();
  in[4] = 88;
  in[5] = 0.5;
  EXPECT_EQ(ApiRun(set).Step(in)[3], GetParam().startSoc);
  if (GetParam().file != nullptr) {
    ApiRun charging(set);
    in[0] = -200;
    in[5] = 0.99;
    double soc = 0.0;
    for (int k = 0; k < 20000; ++k) {
      soc = charging.Step(in)[3];
      ASSERT_LE(soc, 1.0) << "step " << k;
    }
    EXPECT_EQ(soc, 1.0);
  }
  kivra_params_free(set);
}

INSTANTIATE_TEST_SUITE_P(Sets, ChargeLimit,
                         testing::Values(LimitCase{"fixed", nullptr, 15840.000000000002 / 316800.0},
                                         LimitCase{"follows_capacity", "builtin-scaled.json",
                                                   0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivra::internal