// The step rule: every positive communication step is taken; the model steps
// in whole 1 ms steps to the grid point nearest the master's tc + h, so the
// rounding of a master's sum of step sizes never accumulates. Anything else
// is refused with a message and changes nothing.
#include <cmath>
#include <limits>

#include "importer_fixture.h"

namespace kivra::internal::fmu_test {
namespace {

// Model steps taken since the start, read from the model's clock.
int64_t ModelSteps(FmuInstance& fmu, uint32_t time_ref, double start) {
  std::vector<double> t;
  EXPECT_EQ(fmu.GetReal({time_ref}, t), kOk);
  const auto steps = static_cast<int64_t>(std::llround((t[0] - start) / 0.001));
  EXPECT_TRUE(SameBits(t[0], start + static_cast<double>(steps) * 0.001)) << t[0];
  return steps;
}

std::unique_ptr<FmuInstance> StartedAt(std::unique_ptr<FmuInstance> fmu, double start) {
  if (fmu && fmu->EnterInitialization(start) == kOk && fmu->ExitInitialization() == kOk) {
    return fmu;
  }
  return nullptr;
}

struct StepCase {
  const char* what;
  double start;
  double h;
  double stop;    // the master adds h to t while t < stop, the last step shortened to end there
  int64_t steps;  // model steps at the end
};

TEST_P(ImporterTest, RunsEveryStepSizeToItsStopTime) {
  const StepCase cases[] = {
      {"1 ms", 0.0, 0.001, 2.0, 2000},
      {"10 ms", 0.0, 0.01, 2.0, 2000},
      {"0.1 s", 0.0, 0.1, 2.0, 2000},
      {"0.3 s, a stop time off its grid", 0.0, 0.3, 2.0, 2000},
      {"1.0005 s", 0.0, 1.0005, 4.002, 4002},
      {"a stop time of 1.0005 s", 0.0, 1.0005, 1.0005, 1000},
      {"0.4 ms: every fifth step takes two", 0.0, 0.0004, 0.01, 10},
      {"1 ms from 8200 s", 8200.0, 0.001, 8202.0, 2000},
      {"10 ms from 1e7 s", 1.0e7, 0.01, 1.0e7 + 2.0, 2000},
      {"0.3 s from 1e7 s", 1.0e7, 0.3, 1.0e7 + 3.0, 3000},
  };
  const uint32_t time = Ref("time");
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto fmu = StartedAt(NewInstance(), c.start);
    ASSERT_TRUE(fmu);
    ASSERT_EQ(fmu->SetReal({Ref("current1_A")}, {4.0}), kOk);
    double t = c.start;
    int calls = 0;
    while (t < c.stop) {
      const double h = std::fmin(c.h, c.stop - t);
      ASSERT_EQ(fmu->DoStep(t, h), kOk) << "call " << calls << " at t = " << t;
      ASSERT_EQ(fmu->LastSuccessfulTime(), t + h);
      t += h;
      ++calls;
    }
    EXPECT_EQ(ModelSteps(*fmu, time, c.start), c.steps);
    EXPECT_EQ(fmu->Terminate(), kOk);
  }
}

TEST_P(ImporterTest, AMillionAccumulatedMillisecondsTakeAMillionSteps) {
  auto fmu = Started();
  ASSERT_TRUE(fmu);
  ASSERT_EQ(fmu->SetReal({Ref("current1_A")}, {1.0}), kOk);
  double t = 0.0;
  for (int n = 0; n < 1000000; ++n) {
    if (fmu->DoStep(t, 0.001) != kOk) FAIL() << "refused at t = " << t;
    t += 0.001;
  }
  EXPECT_NE(t, 1000.0);  // the master's sum has drifted, the model has not
  EXPECT_EQ(ModelSteps(*fmu, Ref("time"), 0.0), 1000000);
  EXPECT_EQ(fmu->LastSuccessfulTime(), t);
}

TEST_P(ImporterTest, AStepBelowHalfAMillisecondTakesNoModelStep) {
  auto fmu = Started();
  ASSERT_TRUE(fmu);
  const uint32_t time = Ref("time");
  ASSERT_EQ(fmu->DoStep(0.0, 0.0004), kOk);
  EXPECT_EQ(ModelSteps(*fmu, time, 0.0), 0);
  // Taken from the master's point, not the model's: 0.0004 + 0.0002 is nearer 1 ms.
  ASSERT_EQ(fmu->DoStep(0.0004, 0.0002), kOk);
  EXPECT_EQ(ModelSteps(*fmu, time, 0.0), 1);
  // A point a master's rounding puts just below the grid.
  ASSERT_EQ(fmu->DoStep(0.00099999999854105681, 0.001), kOk);
  EXPECT_EQ(ModelSteps(*fmu, time, 0.0), 2);
}

TEST_P(ImporterTest, RefusesStepsThatCannotBeTakenAndChangesNothing) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    double t;
    double h;
    const char* message;
  } cases[] = {
      {"zero", 0.005, 0.0, "positive finite"},
      {"negative", 0.005, -0.001, "positive finite"},
      {"not a number", 0.005, kNaN, "positive finite"},
      {"infinite", 0.005, kInf, "positive finite"},
      {"beyond the last step", 0.005, 1e300, "beyond its last step"},
      {"a point more than half a step off", 0.0056, 0.001, "currentCommunicationPoint"},
      {"a point not a number", kNaN, 0.001, "currentCommunicationPoint"},
  };
  const std::vector<uint32_t> watched = Refs({"time", "ees_SOC", "batt_temp_C", "batt_volts_V"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto fmu = Started({{"soc_init", 0.7}});
    ASSERT_TRUE(fmu);
    ASSERT_EQ(fmu->SetReal({Ref("current1_A")}, {25.0}), kOk);
    ASSERT_EQ(fmu->DoStep(0.0, 0.005), kOk);
    fmu->log().Take();
    std::vector<double> before, after;
    ASSERT_EQ(fmu->GetReal(watched, before), kOk);
    EXPECT_EQ(fmu->DoStep(c.t, c.h), kError);
    ASSERT_EQ(fmu->GetReal(watched, after), kOk);
    const std::vector<LoggedMessage> log = fmu->log().Take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].status, kError);
    EXPECT_NE(log[0].text.find(c.message), std::string::npos) << log[0].text;
    for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(SameBits(before[i], after[i])) << i;
    // The instance goes on as if the call had not been made.
    EXPECT_EQ(fmu->DoStep(0.005, 0.001), kOk);
  }
}

TEST_P(ImporterTest, TimeStartsAtTheExperimentStartTime) {
  auto fmu = StartedAt(NewInstance(), 100.0);
  ASSERT_TRUE(fmu);
  EXPECT_EQ(fmu->DoStep(0.0, 0.01), kError);  // the first point is the start time
  ASSERT_EQ(fmu->DoStep(100.0, 0.01), kOk);
  std::vector<double> t;
  ASSERT_EQ(fmu->GetReal({Ref("time")}, t), kOk);
  EXPECT_EQ(t[0], 100.0 + 10 * 0.001);
}

// Before the first step the outputs are the model's at t = 0 with the inputs
// set: the terminal voltage is that of the start, the one the first step
// holds, and which the exports return from their second call.
TEST_P(ImporterTest, TheOutputsBeforeTheFirstStepAreTheModelsAtTheStart) {
  HostInputs row{};
  for (size_t i = 0; i < row.size(); ++i) {
    for (const DescribedVariable& v : description().variables) {
      if (v.name == kHostInputNames[i] && v.start) row[i] = std::stod(*v.start);
    }
  }
  row[0] = 3.0;   // current1_A
  row[9] = 12.0;  // n_series
  std::vector<HostOutputs> reference;
  std::string error;
  ASSERT_TRUE(RunExports(Paths().reference_module, {row, row}, reference, error)) << error;

  auto fmu = Started({{"n_series", 12.0}});
  ASSERT_TRUE(fmu);
  ASSERT_EQ(fmu->SetReal({Ref("current1_A")}, {3.0}), kOk);
  const std::vector<uint32_t> outputs = OutputRefs();
  const uint32_t volts = Ref("batt_volts_V");
  std::vector<double> values, term;
  ASSERT_EQ(fmu->GetReal(outputs, values), kOk);
  ASSERT_EQ(fmu->GetReal({Ref("term_volts_V")}, term), kOk);
  for (size_t i = 0; i < outputs.size(); ++i) {
    const double expected = outputs[i] == volts ? reference[1][i] : reference[0][i];
    EXPECT_TRUE(SameBits(values[i], expected)) << kFmuOutputNames[i] << " " << values[i];
    if (outputs[i] == volts) {
      EXPECT_GT(std::fabs(values[i] - 25.6), 5.0) << values[i];
      EXPECT_TRUE(SameBits(values[i], term[0])) << term[0];
    }
  }
  // The first step holds that voltage.
  ASSERT_EQ(fmu->DoStep(0.0, 0.001), kOk);
  ASSERT_EQ(fmu->GetReal({volts}, term), kOk);
  EXPECT_TRUE(SameBits(term[0], reference[1][1])) << term[0];
}

}  // namespace
}  // namespace kivra::internal::fmu_test
