// Calls in the wrong state, or on variables that do not allow them, return
// an error with a message through the importer's logger and change nothing.
#include <functional>

#include "importer_fixture.h"

namespace kivra::internal::fmu_test {
namespace {

// An instance passes through these in the order listed, and the test drives a new one as far as a
// case asks before making the wrong call.
enum class Phase { kInstantiated, kInitialization, kStepping, kTerminated };

// One refused call. The lambdas return the status as an int; those that use value references
// capture the test's locals by reference, so the table must not outlive the test body.
struct WrongCall {
  const char* what;
  Phase phase;
  std::function<int(FmuInstance&)> call;
  const char* message;  // part of the logged text
};

// Each case has an instance of its own, so what one refused call might leave behind cannot reach
// the next case.
TEST_P(ImporterTest, RefusesCallsInTheWrongStateAndChangesNothing) {
  const uint32_t time = Ref("time");
  const uint32_t soc = Ref("ees_SOC");
  const WrongCall cases[] = {
      {"DoStep before initialization", Phase::kInstantiated,
       [](FmuInstance& f) { return f.DoStep(0.0, 0.001); }, "not allowed in instantiated"},
      {"reading before initialization", Phase::kInstantiated,
       [&](FmuInstance& f) {
         std::vector<double> v;
         return f.GetReal({soc}, v);
       },
       "not allowed in instantiated"},
      {"DoStep in initialization mode", Phase::kInitialization,
       [](FmuInstance& f) { return f.DoStep(0.0, 0.001); }, "not allowed in initialization mode"},
      {"entering initialization twice", Phase::kInitialization,
       [](FmuInstance& f) { return f.EnterInitializationOnly(); }, "not allowed"},
      {"ExitInitializationMode in step mode", Phase::kStepping,
       [](FmuInstance& f) { return f.ExitInitialization(); }, "not allowed in step mode"},
      {"a fixed parameter in step mode", Phase::kStepping,
       [&](FmuInstance& f) { return f.SetReal({Ref("soc_init")}, {0.2}); }, "fixed parameter"},
      {"the result file in step mode", Phase::kStepping,
       [&](FmuInstance& f) { return f.SetString(Ref("result_file"), "late.mat"); },
       "not allowed in step mode"},
      {"setting an output", Phase::kStepping,
       [&](FmuInstance& f) { return f.SetReal({soc}, {0.9}); }, "cannot be set"},
      {"setting a local", Phase::kStepping,
       [&](FmuInstance& f) { return f.SetReal({Ref("heat_lag_W")}, {1.0}); }, "cannot be set"},
      {"setting time", Phase::kStepping,
       [&](FmuInstance& f) { return f.SetReal({time}, {5.0}); }, "cannot be set"},
      {"an unknown value reference among good ones", Phase::kStepping,
       [&](FmuInstance& f) { return f.SetReal({Ref("current1_A"), 9999u}, {50.0, 1.0}); },
       "value reference 9999"},
      {"a wrong communication point", Phase::kStepping,
       [](FmuInstance& f) { return f.DoStep(0.5, 0.001); },
       "expected currentCommunicationPoint = 0.002"},
      {"DoStep after terminate", Phase::kTerminated,
       [](FmuInstance& f) { return f.DoStep(0.002, 0.001); }, "not allowed in terminated"},
      {"terminating twice", Phase::kTerminated, [](FmuInstance& f) { return f.Terminate(); },
       "not allowed in terminated"},
      {"an input after terminate", Phase::kTerminated,
       [&](FmuInstance& f) { return f.SetReal({Ref("current1_A")}, {1.0}); },
       "not allowed in terminated"},
  };
  // An input and the output that follows it are watched beside the clock and the charge. In the
  // case with value reference 9999, current1_A comes first in the list with 50.0, so a call that
  // applied the good part before failing would show here as 50 instead of 12.
  const std::vector<uint32_t> watched = {time, soc, Ref("current1_A"), Ref("batt_current_A")};
  for (const WrongCall& c : cases) {
    SCOPED_TRACE(c.what);
    auto fmu = NewInstance();
    ASSERT_TRUE(fmu);
    if (c.phase != Phase::kInstantiated) {
      ASSERT_EQ(fmu->EnterInitialization(0.0), kOk);
      // A current other than the start value of 0, so that falling back to the defaults would be
      // noticed too.
      ASSERT_EQ(fmu->SetReal({Ref("current1_A")}, {12.0}), kOk);
    }
    if (c.phase == Phase::kStepping || c.phase == Phase::kTerminated) {
      ASSERT_EQ(fmu->ExitInitialization(), kOk);
      // This step leaves the next communication point at 0.002. The case that passes 0.5 must name
      // that point in its message, and the DoStep after terminate passes 0.002, so that only its
      // state is wrong.
      ASSERT_EQ(fmu->DoStep(0.0, 0.002), kOk);
    }
    if (c.phase == Phase::kTerminated) {
      ASSERT_EQ(fmu->Terminate(), kOk);
    }
    std::vector<double> before, after;
    // Nothing is compared for an instance that is only instantiated, since reading is itself one
    // of the calls refused there.
    if (c.phase != Phase::kInstantiated) {
      ASSERT_EQ(fmu->GetReal(watched, before), kOk);
    }
    // Takes out what the setup may have logged, so that the single message expected below is that
    // of the refused call.
    fmu->log().Take();

    EXPECT_EQ(c.call(*fmu), kError);
    const std::vector<LoggedMessage> log = fmu->log().Take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].status, kError);
    EXPECT_EQ(log[0].category, "logStatusError");
    EXPECT_NE(log[0].text.find(c.message), std::string::npos) << log[0].text;
    if (c.phase != Phase::kInstantiated) {
      ASSERT_EQ(fmu->GetReal(watched, after), kOk);
      for (size_t i = 0; i < watched.size(); ++i) EXPECT_TRUE(SameBits(before[i], after[i])) << i;
    }
  }
}

// Values set before EnterInitialization must still hold after it, for an input as well as for a
// fixed parameter. They are read back in initialization mode, the first state that allows reading,
// and no step is made: the output already shows the 10 A just set.
TEST_P(ImporterTest, AcceptsInputsBeforeTheExperimentIsSetUp) {
  auto fmu = NewInstance();
  ASSERT_TRUE(fmu);
  ASSERT_EQ(fmu->SetReal({Ref("current1_A"), Ref("soc_init")}, {10.0, 0.8}), kOk);
  ASSERT_EQ(fmu->EnterInitialization(0.0), kOk);
  std::vector<double> v;
  ASSERT_EQ(fmu->GetReal({Ref("batt_current_A"), Ref("ees_SOC")}, v), kOk);
  EXPECT_EQ(v[0], 10.0);
  EXPECT_EQ(v[1], 0.8);
}

}  // namespace
}  // namespace kivra::internal::fmu_test
