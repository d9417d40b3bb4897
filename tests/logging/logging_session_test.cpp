/*
 * Drives the logging engine from configuration to discard and looks at the log it builds in
 * memory. SetupLogInfo fills a LogInfo, a test adjusts it, LoggingStart builds the variable set
 * behind logVarSet, LoggingUpdate adds rows from the configured pointers, and LoggingDiscard
 * releases the set. Those pointers refer to test data that must outlive the updates. The fixture
 * compares live block counts around each test, so leaks on failure paths are caught too.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/instance.h"
#include "log_test_support.h"
#include "logging/log_info.h"
#include "logging/logging.h"
#include "logging/struct_log_var.h"

namespace kivra::internal {
namespace {

using test::ElementAt;

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    InitNonFinites(sizeof(double));
    LogFailAllocation(0);
    baseline_ = LogLiveBlocks();
    SetupLogInfo(info_);
  }
  // This also runs after tests that discarded the log themselves, which works because
  // LoggingDiscard accepts a configuration without a log.
  void TearDown() override {
    LoggingDiscard(&info_);
    EXPECT_EQ(LogLiveBlocks(), baseline_);
  }
  const char* Start(double finalTime = 1372.0, double step = 0.001) {
    return LoggingStart(&info_, finalTime, step, &status_);
  }
  // The time is a product and not a running sum, so rounding does not build up and logged values
  // can be compared exactly with literals.
  void Step(int n, double step = 0.001) {
    const double t = n * step;
    EXPECT_EQ(LoggingUpdate(&info_, &t), nullptr);
  }

  LogInfo info_{};
  // Starts as non-null text so that a test can tell whether a successful start resets it to null.
  const char* status_ = "stale";
  int64_t baseline_ = 0;
};

TEST_F(Session, RegistrationLeavesTheModelConfiguration) {
  LogInfo info;
  // SetupLogInfo overwrites this invented pointer without following it. It therefore does not
  // release an earlier set, and calling it on a started configuration would lose that log.
  info.logVarSet = reinterpret_cast<LogVarSet*>(&info);  // anything: registration clears it
  SetupLogInfo(info);
  EXPECT_EQ(info.logVarSet, nullptr);
  EXPECT_STREQ(info.timeName, "tout");
  EXPECT_STREQ(info.namePrefix, "rt_");
  EXPECT_EQ(info.maxRows, 1000);
  EXPECT_EQ(info.decimation, 1);
  EXPECT_EQ(info.format, 0);
  EXPECT_STREQ(info.stateName, "");
  EXPECT_STREQ(info.finalStateName, "");
  EXPECT_STREQ(info.outputNames, "");
  EXPECT_EQ(info.statePtrs, nullptr);
  EXPECT_EQ(info.outputPtrs, nullptr);
  EXPECT_EQ(info.stateSignalInfo, nullptr);
  EXPECT_EQ(info.outputSignalInfo, nullptr);
  EXPECT_EQ(&ModelLogInfo(), &ModelLogInfo());
}

TEST_F(Session, ModelConfigurationLogsTheTimeOnly) {
  ASSERT_EQ(Start(), nullptr);
  EXPECT_EQ(status_, nullptr);
  LogVarSet* set = info_.logVarSet;
  ASSERT_NE(set, nullptr);
  ASSERT_NE(set->timeVar, nullptr);
  EXPECT_EQ(set->logVarList, set->timeVar);
  EXPECT_EQ(set->timeVar->next, nullptr);
  EXPECT_STREQ(set->timeVar->name, "rt_tout");
  EXPECT_EQ(set->timeVar->nRows, 1000);
  EXPECT_EQ(set->timeVar->okayToRealloc, 0);
  EXPECT_EQ(set->stateVar, nullptr);
  EXPECT_EQ(set->finalStateVar, nullptr);
  EXPECT_EQ(set->outputVars, nullptr);
  EXPECT_EQ(set->numOutputVars, 0);
  EXPECT_EQ(set->structLogVarList, nullptr);
  for (int n = 0; n < 3; ++n) Step(n);
  EXPECT_EQ(set->timeVar->rowIdx, 3);
  EXPECT_EQ(ElementAt<double>(set->timeVar->re, 0), 0.0);
  EXPECT_EQ(ElementAt<double>(set->timeVar->re, 2), 0.002);
}

TEST_F(Session, EmptyTimeNameLogsNothing) {
  info_.timeName = "";
  ASSERT_EQ(Start(), nullptr);
  EXPECT_EQ(info_.logVarSet->timeVar, nullptr);
  EXPECT_EQ(info_.logVarSet->logVarList, nullptr);
  Step(0);
}

// The first update is logged and then every second one, so steps 1 to 6 leave rows for steps 1, 3
// and 5.
TEST_F(Session, DecimationTwoLogsEveryOtherStep) {
  info_.decimation = 2;
  info_.maxRows = 0;
  ASSERT_EQ(Start(1.0), nullptr);
  for (int n = 1; n <= 6; ++n) Step(n);
  LogVar* t = info_.logVarSet->timeVar;
  ASSERT_EQ(t->rowIdx, 3);
  EXPECT_EQ(ElementAt<double>(t->re, 0), 0.001);
  EXPECT_EQ(ElementAt<double>(t->re, 1), 0.003);
  EXPECT_EQ(ElementAt<double>(t->re, 2), 0.005);
}

// Each output has its own SignalInfo holding one signal, whereas States describes two signals with
// a single SignalInfo.
class Outputs : public Session {
 protected:
  double p_[2] = {0, 0};
  double q_[1] = {0};
  int32_t widths_[1] = {2};
  int32_t dims_[1] = {2};
  SignalInfo si_[2] = {};
  void SetUp() override {
    Session::SetUp();
    for (SignalInfo& s : si_) {
      s.numSignals = 1;
      s.widths = widths_;
      s.dims = dims_;
    }
  }
};

// In a list of names, an output without a source keeps its slot as a null entry, so positions in
// outputVars still match the names.
TEST_F(Outputs, NullSourceSkipsItsName) {
  const void* ptrs[] = {p_, nullptr};
  info_.outputNames = "a,b";
  info_.outputPtrs = ptrs;
  info_.outputSignalInfo = si_;
  ASSERT_EQ(Start(), nullptr);
  LogVarSet* set = info_.logVarSet;
  EXPECT_EQ(set->numOutputVars, 2);
  ASSERT_NE(set->outputVars[0], nullptr);
  EXPECT_EQ(set->outputVars[1], nullptr);
  auto* a = static_cast<LogVar*>(set->outputVars[0]);
  EXPECT_STREQ(a->name, "rt_a");
  EXPECT_EQ(a->nCols, 2);
  p_[0] = 4;
  p_[1] = 5;
  Step(0);
  EXPECT_EQ(a->rowIdx, 1);
  // Columns of one row lie next to each other while logging, so index 1 is the second column of
  // row 0.
  EXPECT_EQ(ElementAt<double>(a->re, 1), 5.0);
}

// With a single name the variable is created even for a null source. Updates then add no row, so
// rowIdx stays at 0.
TEST_F(Outputs, SingleNameIsCreatedEvenWithoutASource) {
  const void* ptrs[] = {nullptr};
  info_.outputNames = "only";
  info_.outputPtrs = ptrs;
  info_.outputSignalInfo = si_;
  ASSERT_EQ(Start(), nullptr);
  auto* v = static_cast<LogVar*>(info_.logVarSet->outputVars[0]);
  ASSERT_NE(v, nullptr);
  Step(0);
  EXPECT_EQ(v->rowIdx, 0);
}

// The cut to 63 characters affects just the stored name; the search for the comma still passes
// over all 70 letters.
TEST_F(Outputs, LongNameIsCutAndTheNextStartsAfterTheComma) {
  const void* ptrs[] = {p_, q_};
  const std::string names = std::string(70, 'n') + ",second";
  info_.outputNames = names.c_str();
  info_.outputPtrs = ptrs;
  info_.outputSignalInfo = si_;
  info_.namePrefix = "none";
  ASSERT_EQ(Start(), nullptr);
  EXPECT_EQ(std::string(static_cast<LogVar*>(info_.logVarSet->outputVars[0])->name),
            std::string(63, 'n'));
  EXPECT_STREQ(static_cast<LogVar*>(info_.logVarSet->outputVars[1])->name, "second");
}

// By the seventh request the time variable, the table and output a already exist, so the start has
// to undo finished work. The set itself stays, emptied, and later updates find nothing to log.
TEST_F(Outputs, FailureOnTheSecondVariableEmptiesEverything) {
  const void* ptrs[] = {p_, q_};
  info_.outputNames = "a,b";
  info_.outputPtrs = ptrs;
  info_.outputSignalInfo = si_;
  // Requests: set, time record, time buffer, outputVars table, a record, a buffer, b record.
  LogFailAllocation(7);
  testing::internal::CaptureStderr();
  const char* result = Start();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(result, "Memory allocation error");
  EXPECT_EQ(status_, result);
  EXPECT_EQ(err,
            "*** Error allocating memory for logging b\n"
            "*** Errors occurred when starting data logging.\n"
            "*** Errors occurred when starting data logging.\n");
  LogVarSet* set = info_.logVarSet;
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->logVarList, nullptr);
  EXPECT_EQ(set->structLogVarList, nullptr);
  EXPECT_EQ(set->timeVar, nullptr);
  EXPECT_EQ(set->outputVars, nullptr);
  EXPECT_EQ(set->numOutputVars, 0);
  Step(0);  // nothing is logged after a failed start
}

class States : public Session {
 protected:
  double a_[2] = {0, 0};
  double b_[1] = {0};
  const void* ptrs_[2] = {a_, b_};
  int32_t widths_[2] = {2, 1};
  int32_t dims_[2] = {2, 1};
  uint8_t varDims_[2] = {0, 0};
  SignalInfo si_{};
  void SetUp() override {
    Session::SetUp();
    si_.numSignals = 2;
    si_.widths = widths_;
    si_.dims = dims_;
    si_.isVarDims = varDims_;
    info_.statePtrs = ptrs_;
    info_.stateSignalInfo = &si_;
  }
  // The three state columns get n, 10n and -n, so a value stored in a wrong column or row shows
  // up.
  void Feed(int n) {
    a_[0] = n;
    a_[1] = 10 * n;
    b_[0] = -n;
    Step(n);
  }
};

TEST_F(States, MatrixFinalStateHoldsTheLastStepOnly) {
  info_.stateName = "xout";
  info_.finalStateName = "xFinal";
  ASSERT_EQ(Start(), nullptr);
  auto* x = static_cast<LogVar*>(info_.logVarSet->stateVar);
  auto* f = static_cast<LogVar*>(info_.logVarSet->finalStateVar);
  ASSERT_NE(x, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(x->nCols, 3);
  EXPECT_EQ(f->nRows, 1);
  for (int n = 1; n <= 4; ++n) Feed(n);
  EXPECT_EQ(x->rowIdx, 4);
  // Row 3 of a three column log, second column: index 3 * 3 + 1 = 10, holding 10 * 4 from the
  // fourth step.
  EXPECT_EQ(ElementAt<double>(x->re, 3 * 3 + 1), 40.0);
  // The final state has a single row that each update overwrites, so the values of step 4 remain.
  EXPECT_EQ(ElementAt<double>(f->re, 0), 4.0);
  EXPECT_EQ(ElementAt<double>(f->re, 1), 40.0);
  EXPECT_EQ(ElementAt<double>(f->re, 2), -4.0);
  EXPECT_EQ(info_.logVarSet->logVarList->next, x);
}

TEST_F(States, StructureWithTimeLogsTheSameTimesAsTheTimeVariable) {
  info_.format = 2;
  info_.stateName = "xs";
  ASSERT_EQ(Start(), nullptr);
  auto* xs = static_cast<StructLogVar*>(info_.logVarSet->stateVar);
  ASSERT_NE(xs, nullptr);
  EXPECT_EQ(info_.logVarSet->structLogVarList, xs);
  for (int n = 0; n < 5; ++n) Feed(n);
  auto* time = static_cast<LogVar*>(xs->time);
  LogVar* tout = info_.logVarSet->timeVar;
  ASSERT_EQ(time->rowIdx, 5);
  // The structure carries a time variable of its own, which has to agree with tout row by row.
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(ElementAt<double>(time->re, r), ElementAt<double>(tout->re, r));
  }
  EXPECT_EQ(ElementAt<double>(SignalValuesAt(xs->signals, 1)->re, 4), -4.0);
}

TEST_F(States, VariableSizeStateRecordsItsSizes) {
  uint8_t now = 2;
  const void* cur[] = {&now, &now};
  const int32_t curSize[] = {1, 1};
  // Just the first signal is marked as variable in size. Its current size is read through cur at
  // each update, so changing now between steps changes what is recorded.
  varDims_[0] = 1;
  si_.currSigDims = cur;
  si_.currSigDimsSize = curSize;
  info_.format = 1;
  info_.stateName = "xs";
  info_.maxRows = 0;
  ASSERT_EQ(Start(0.0, 0.0), nullptr);  // one growable row
  const int32_t sizes[] = {2, 1, 0};
  for (int n = 0; n < 3; ++n) {
    now = static_cast<uint8_t>(sizes[n]);
    Feed(n);
  }
  LogVar* v = static_cast<StructLogVar*>(info_.logVarSet->stateVar)->signals.values;
  ASSERT_NE(v->valueDims, nullptr);
  ASSERT_EQ(v->valueDims->nRows, v->nRows);  // grew with its rows
  for (int n = 0; n < 3; ++n) EXPECT_EQ(v->valueDims->data[n], sizes[n]);
}

TEST_F(Session, DiscardIsSafeWithoutAndReleasesWithALog) {
  // No set exists yet, so this call must leave the configuration usable for the start that
  // follows.
  LoggingDiscard(&info_);
  ASSERT_EQ(Start(), nullptr);
  Step(0);
  LoggingDiscard(&info_);
  EXPECT_EQ(info_.logVarSet, nullptr);
  EXPECT_EQ(LogLiveBlocks(), baseline_);
}

}  // namespace
}  // namespace kivra::internal
