// Values the model cannot compute with, as an importer sends them: each is
// refused with an error naming the variable, and the run goes on exactly as
// one that never saw it. A capacity the built-in cell does not follow is
// logged as a warning when initialization ends.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "importer_fixture.h"

namespace kivra::internal::fmu_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct BadValue {
  const char* name;
  double value;  // sent with SetInteger for the counts
};

// Parameters fixed at the start are sent in initialization mode, the others
// halfway through the cycle.
const BadValue kBadValues[] = {
    {"n_series", 0},          {"n_parallel", -1},       {"capacity_Ah", 0.0},
    {"capacity_Ah", kInf},    {"thermal_mass_JK", -1.0}, {"heat_cond_WK", -0.5},
    {"soc_init", 1.5},        {"temp_init_C", kNaN},    {"current1_A", kNaN},
    {"current2_A", -kInf},    {"ambient_temp_C", kNaN}, {"volts_gain", kInf},
};

constexpr int64_t kHalf = 3000;
constexpr int64_t kEvery = 10;

TEST_P(ImporterTest, RefusesValuesOutOfRangeAndRunsOnAsIfNeverSent) {
  std::vector<double> expected;
  {
    auto reference = Started();
    ASSERT_TRUE(reference);
    RunCycle(*reference, 0, 2 * kHalf, kEvery, expected);
  }
  for (const BadValue& bad : kBadValues) {
    SCOPED_TRACE(bad.name);
    const DescribedVariable& v = description().Get(bad.name);
    const bool fixed = v.variability == "fixed";
    auto send = [&](FmuInstance& fmu) {
      return v.is_integer() ? fmu.SetInteger({v.value_reference}, {static_cast<int32_t>(bad.value)})
                            : fmu.SetReal({v.value_reference}, {bad.value});
    };
    auto fmu = NewInstance();
    ASSERT_TRUE(fmu);
    ASSERT_EQ(fmu->EnterInitialization(0.0), kOk);
    if (fixed) {
      ASSERT_EQ(send(*fmu), kError);
    }
    ASSERT_EQ(fmu->ExitInitialization(), kOk);
    std::vector<double> got;
    RunCycle(*fmu, 0, kHalf, kEvery, got);
    if (!fixed) {
      ASSERT_EQ(send(*fmu), kError);
    }
    const std::vector<LoggedMessage> log = fmu->log().Take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].status, kError);
    EXPECT_NE(log[0].text.find(std::string(bad.name) + " = "), std::string::npos) << log[0].text;
    EXPECT_NE(log[0].text.find("is out of range"), std::string::npos) << log[0].text;
    RunCycle(*fmu, kHalf, 2 * kHalf, kEvery, got);
    EXPECT_EQ(FirstDifference(got, expected), "");
  }
}

TEST_P(ImporterTest, CountsAreIntegersAndNotReals) {
  auto fmu = Started({{"n_series", 12}});
  ASSERT_TRUE(fmu);
  std::vector<int32_t> count;
  ASSERT_EQ(fmu->GetInteger({Ref("n_series")}, count), kOk);
  EXPECT_EQ(count[0], 12);
  std::vector<double> real;
  EXPECT_EQ(fmu->GetReal({Ref("n_series")}, real), kError);
  EXPECT_EQ(fmu->SetInteger({Ref("current1_A")}, {3}), kError);
  const std::vector<LoggedMessage> log = fmu->log().Take();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].text.find("is not a real variable"), std::string::npos) << log[0].text;
  EXPECT_NE(log[1].text.find("is not an integer variable"), std::string::npos) << log[1].text;
}

// Instantiated without the fixture, whose instances must log no warning.
TEST_P(ImporterTest, WarnsAtInitializationWhenTheCapacityIsNotTheCells) {
  for (const double capacity : {4.4, 10.0}) {
    SCOPED_TRACE(capacity);
    auto fmu = library().Instantiate("battery", description().token);
    ASSERT_TRUE(fmu);
    ASSERT_EQ(fmu->EnterInitialization(0.0), kOk);
    ASSERT_EQ(fmu->SetReal({Ref("capacity_Ah")}, {capacity}), kOk);
    ASSERT_EQ(fmu->ExitInitialization(), kOk);
    const std::vector<LoggedMessage> log = fmu->log().Take();
    if (capacity == 4.4) {
      EXPECT_TRUE(log.empty());
      continue;
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].status, kWarning);
    EXPECT_EQ(log[0].category, "logStatusWarning");
    EXPECT_NE(log[0].text.find("capacity_Ah is 10, but the built-in cell's charge counter holds "
                               "at most 15840 A*s (4.4 Ah) whatever the capacity: the SOC starts "
                               "at 0.44"),
              std::string::npos)
        << log[0].text;
  }
}

}  // namespace
}  // namespace kivra::internal::fmu_test
