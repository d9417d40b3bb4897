/*
 * Makes chosen allocations of the logging code fail and checks what remains. LogFailAllocation(k)
 * arms the k-th request from that point on, and 0 disarms it. The sweeps move k through one
 * creation or start until it succeeds, checking after each failure the reported status, the empty
 * lists and the count of live blocks. Other cases fix one k and compare the text on standard
 * error. Growth of a buffer while rows are appended is different: a failed resize ends the
 * process, so it is tested in a child process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "log_test_support.h"
#include "logging/log_append.h"
#include "logging/log_finalize.h"
#include "logging/logging.h"
#include "logging/struct_log_var.h"
#include "support/temp_dir.h"

namespace kivra::internal {
namespace {

using test::ElementAt;

// One shape of variable for the sweep. The request count must match the code exactly: one too high
// or too low fails the test.
struct CreateConfig {
  const char* name;
  int32_t complex;
  int32_t nDims;  // 3 gives a separate dims allocation
  int32_t logValueDimensions;
  int requests;   // allocations a successful creation makes
};

class CreationFailure : public test::LogSetFixture,
                        public ::testing::WithParamInterface<CreateConfig> {
 protected:
  LogVar* Create() {
    const CreateConfig& c = GetParam();
    return CreateLogVar(&info_, 0, 1, 0.1, &status_, "v", kTypeDouble, nullptr, c.complex, 0, 24,
                        c.nDims, dims_, c.logValueDimensions, cur_, curSize_, 0, 1, 0.1, 1);
  }
  // These are members so that the pointers handed to creation stay valid until the fixture has
  // been torn down.
  int32_t dims_[3] = {2, 3, 4};
  uint8_t now_ = 1;
  const void* cur_[3] = {&now_, &now_, &now_};
  int32_t curSize_[3] = {1, 1, 1};
};

TEST_P(CreationFailure, EveryRequestFailsCleanly) {
  for (int k = 1; k <= GetParam().requests; ++k) {
    status_ = nullptr;
    LogFailAllocation(static_cast<uint64_t>(k));
    testing::internal::CaptureStderr();
    LogVar* v = Create();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(v, nullptr) << "request " << k;
    EXPECT_STREQ(status_, "Memory allocation error") << "request " << k;
    EXPECT_EQ(set_.logVarList, nullptr) << "request " << k;
    EXPECT_EQ(LeakedBlocks(), 0) << "request " << k;
  }
  // Arming one request past the expected count must have no effect. Real makes 2 requests, so the
  // third is armed; if creation needed a third, it would fail here.
  LogFailAllocation(static_cast<uint64_t>(GetParam().requests) + 1);
  status_ = nullptr;
  EXPECT_NE(Create(), nullptr);
  EXPECT_EQ(status_, nullptr);
}

// A complex variable needs one more request than a real one, for its imaginary buffer: 2 becomes
// 3, and 8 becomes 9.
INSTANTIATE_TEST_SUITE_P(Configs, CreationFailure,
                         ::testing::Values(CreateConfig{"Real", 0, 1, 0, 2},
                                           CreateConfig{"Complex", 1, 1, 0, 3},
                                           CreateConfig{"EmptyValueDims", 0, 2, 1, 3},
                                           CreateConfig{"VarDimsCube", 0, 3, 2, 8},
                                           CreateConfig{"ComplexVarDimsCube", 1, 3, 2, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MessageCase {
  const char* name;
  int32_t complex;
  int failAt;
  const char* expected;
};

class CreationMessage : public test::LogSetFixture,
                        public ::testing::WithParamInterface<MessageCase> {};

TEST_P(CreationMessage, NamesWhatFailed) {
  const MessageCase& c = GetParam();
  const int32_t dims[] = {3};
  uint8_t now = 1;
  const void* cur[] = {&now};
  const int32_t curSize[] = {1};
  LogFailAllocation(static_cast<uint64_t>(c.failAt));
  testing::internal::CaptureStderr();
  // 11 rows of 3 int16 columns.
  LogVar* v = CreateLogVar(&info_, 0, 1, 0.1, &status_, "volts", kTypeInt16, nullptr, c.complex, 0,
                           3, 1, dims, 2, cur, curSize, 0, 1, 0.1, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
  EXPECT_EQ(v, nullptr);
}

// For a real variable the requests run: record, data buffer, value-dimensions record, its buffer,
// scratch. With complex data the imaginary buffer takes third place. Sizes are rows times columns
// times element size: 11 * 3 * 2 = 66 for the int16 data, 11 * 1 * 8 = 88 for the dimensions.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreationMessage,
    ::testing::Values(
        MessageCase{"Record", 0, 1, "*** Error allocating memory for logging volts\n"},
        MessageCase{"RealBuffer", 0, 2,
                    "*** Error allocating memory for the circular buffer\n"
                    "*** Details:\n       varName         = volts\n       nRows           = 11\n"
                    "       nCols           = 3\n       elementSize     = 2\n"
                    "       Bytes Requested = 66\n\n"},
        MessageCase{"ImaginaryBuffer", 1, 3,
                    "*** Error allocating memory for the circular buffer for logging the "
                    "imaginary part of volts\n"
                    "*** Details:\n       varName         = volts\n       nRows           = 11\n"
                    "       nCols           = 3\n       elementSize     = 2\n"
                    "       Bytes Requested = 66\n\n"},
        MessageCase{"ValueDimsRecordIsSilent", 0, 3, ""},
        MessageCase{"ValueDimsBuffer", 0, 4,
                    "*** Error allocating memory for the circular buffer\n"
                    "*** Details:\n       varName         = valueDimensions\n"
                    "       nRows           = 11\n       nCols           = 1\n"
                    "       elementSize     = 8\n       Bytes Requested = 88\n\n"},
        MessageCase{"ScratchIsSilent", 0, 5, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A structure with every kind of member: time, a variable-size signal, a
// three-dimensional plot style, labels, titles and a block name.
class StructFailure : public test::LogSetFixture {
 protected:
  // Structures go first and the list head is cleared, so the base teardown cannot follow a pointer
  // to freed memory.
  void TearDown() override {
    FreeStructLogVarList(set_.structLogVarList);
    set_.structLogVarList = nullptr;
    test::LogSetFixture::TearDown();
  }
  SignalInfo Info() {
    SignalInfo si{};
    si.numSignals = 2;
    si.widths = widths_;
    si.numDims = numDims_;
    si.dims = dims_;
    si.isVarDims = varDims_;
    si.currSigDims = cur_;
    si.currSigDimsSize = curSize_;
    si.labels = labels_;
    si.titles = "t";
    si.plotStyles = plot_;
    return si;
  }
  // The first signal is a vector of 2, the second a 2 by 2 by 2 block of 8. Their dimensions sit
  // end to end in dims_, 1 + 3 = 4 entries, and cur_ and curSize_ follow the same layout.
  int32_t widths_[2] = {2, 8};
  int32_t numDims_[2] = {1, 3};
  int32_t dims_[4] = {2, 2, 2, 2};
  uint8_t varDims_[2] = {1, 0};
  uint8_t now_ = 1;
  const void* cur_[4] = {&now_, &now_, &now_, &now_};
  int32_t curSize_[4] = {1, 1, 1, 1};
  const char* labels_[2] = {"a", "b"};
  // One entry per element over both signals: 2 + 8 = 10.
  int32_t plot_[10] = {};
};

// The number of requests is not fixed here: k grows until creation succeeds, and the bound of 100
// stops a sweep that would not end.
TEST_F(StructFailure, EveryRequestFailsCleanly) {
  const SignalInfo si = Info();
  StructLogVar* v = nullptr;
  for (int k = 1; v == nullptr; ++k) {
    ASSERT_LT(k, 100);
    status_ = nullptr;
    LogFailAllocation(static_cast<uint64_t>(k));
    testing::internal::CaptureStderr();
    v = CreateStructLogVar(&info_, 0, 1, 0.1, &status_, "pack", 1, 0, 1, 0.1, &si, "Plant/Pack");
    const std::string err = testing::internal::GetCapturedStderr();
    if (v != nullptr) break;
    EXPECT_STREQ(status_, "Memory allocation error") << "request " << k;
    EXPECT_EQ(set_.structLogVarList, nullptr) << "request " << k;
    EXPECT_EQ(LeakedBlocks(), 0) << "request " << k;
    EXPECT_NE(err.find("*** Error creating log variable pack\n"), std::string::npos) << err;
  }
  // The failure armed for this last round was not reached, so it is disarmed before it can hit a
  // later allocation.
  LogFailAllocation(0);
  // The sweep reached the last request: the structure is complete.
  EXPECT_EQ(status_, nullptr);
  EXPECT_NE(v->blockName, nullptr);
  EXPECT_NE(v->signals.titles, nullptr);
  EXPECT_EQ(v->signals.plotStyles[1].nDims, 3);
  EXPECT_EQ(set_.structLogVarList, v);
}

// The messages run from the innermost failure outwards, and the whole text is compared, so their
// order and the rt_ prefix on the middle one count too.
TEST_F(StructFailure, SignalsFailureNamesTheStructure) {
  const SignalInfo si = Info();
  LogFailAllocation(4);  // the first values variable's record
  testing::internal::CaptureStderr();
  EXPECT_EQ(CreateStructLogVar(&info_, 0, 1, 0.1, &status_, "pack", 1, 0, 1, 0.1, &si, nullptr),
            nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "*** Error allocating memory for logging values\n"
            "*** Error creating signals structure in the struct log variable rt_pack\n"
            "*** Error creating log variable pack\n");
}

TEST(StartFailure, EveryRequestOfAStructureConfigurationFailsCleanly) {
  InitNonFinites(sizeof(double));
  // Other blocks may be live already, so leaks are measured against this count and not against
  // zero.
  const int64_t baseline = LogLiveBlocks();
  double a[1];
  double b[2];
  const void* statePtrs[] = {a, b};
  // The null pointer belongs to the port named skip, which still counts: numOutputVars ends at 3.
  const void* outputPtrs[] = {a, nullptr, b};
  const int32_t widths[] = {1, 2};
  const int32_t dims[] = {1, 2};
  const uint8_t varDims[] = {0, 0};
  const char* labels[] = {"a", "b"};
  SignalInfo states{};
  states.numSignals = 2;
  states.widths = widths;
  states.dims = dims;
  states.isVarDims = varDims;
  states.labels = labels;
  SignalInfo outputs[2] = {states, states};
  for (SignalInfo& o : outputs) o.numSignals = 1;
  LogInfo info;
  SetupLogInfo(info);
  info.format = 2;
  info.stateName = "xs";
  info.finalStateName = "xf";
  info.outputNames = "y1,skip,y2";
  info.statePtrs = statePtrs;
  info.outputPtrs = outputPtrs;
  info.stateSignalInfo = &states;
  info.outputSignalInfo = outputs;
  int k = 1;
  for (;; ++k) {
    LogFailAllocation(static_cast<uint64_t>(k));
    const char* status = nullptr;
    testing::internal::CaptureStderr();
    const char* result = LoggingStart(&info, 1.0, 0.001, &status);
    const std::string err = testing::internal::GetCapturedStderr();
    if (result == nullptr) break;
    ASSERT_LT(k, 200);
    EXPECT_STREQ(result, "Memory allocation error") << k;
    // Compares the two pointers, not the text: both must be the same string.
    EXPECT_EQ(status, result) << k;
    EXPECT_NE(err.find("*** Errors occurred when starting data logging.\n"), std::string::npos);
    // The first request is the variable set itself, so only when k is 1 does nothing stay
    // attached. After later failures the empty set remains until LoggingDiscard.
    if (k > 1) {
      ASSERT_NE(info.logVarSet, nullptr);
      EXPECT_EQ(info.logVarSet->logVarList, nullptr) << k;
      EXPECT_EQ(info.logVarSet->structLogVarList, nullptr) << k;
      EXPECT_EQ(info.logVarSet->outputVars, nullptr) << k;
      EXPECT_EQ(LogLiveBlocks(), baseline + 1) << k;  // only the empty set remains
    } else {
      EXPECT_EQ(info.logVarSet, nullptr);
    }
    LoggingDiscard(&info);
  }
  LogFailAllocation(0);
  EXPECT_EQ(info.logVarSet->numOutputVars, 3);
  LoggingDiscard(&info);
  EXPECT_EQ(LogLiveBlocks(), baseline);
}

struct GrowthCase {
  const char* name;
  int32_t complex;
  bool varDims;
  int failAt;  // which resize of the growth fails
  const char* message;
};

class GrowthFailure : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(GrowthFailure, EndsTheProcessAfterItsMessages) {
  const GrowthCase& c = GetParam();
  InitNonFinites(sizeof(double));
  LogVarSet set{};
  LogInfo info{};
  info.logVarSet = &set;
  const int32_t dims[] = {2};
  uint8_t now = 1;
  const void* cur[] = {&now};
  const int32_t curSize[] = {1};
  const char* status = nullptr;
  // One growable row (row interval 0) of two doubles.
  LogVar* v = CreateLogVar(&info, 0, 1, 0.0, &status, "soc", kTypeDouble, nullptr, c.complex, 0, 2,
                           1, dims, c.varDims ? 2 : 0, cur, curSize, 0, 1, 0.0, 0);
  ASSERT_NE(v, nullptr);
  // Four values serve the complex cases, which have two columns of two parts each; a real row
  // needs only two.
  const double row[4] = {1, 2, 3, 4};
  // Fills the only row, so the append inside EXPECT_EXIT has to grow the buffer. That one runs in
  // a child process, and the variable here keeps its single row.
  AppendLogVarRow(v, row, c.varDims);
  EXPECT_EXIT(
      {
        LogFailAllocation(static_cast<uint64_t>(c.failAt));
        AppendLogVarRow(v, row, c.varDims);
      },
      ::testing::ExitedWithCode(1), c.message);
  FreeLogVarList(v);
}

// The buffer grows by 1024 rows: 1 row of 2 * 8 = 16 bytes becomes 1025 * 16 = 16400, and value
// dimensions go from 8 to 1025 * 8 = 8200. The real data is resized before the imaginary part or
// the dimensions, hence failAt 2 for those.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrowthFailure,
    ::testing::Values(
        GrowthCase{"Real", 0, false, 1,
                   "^\\*\\*\\* Memory allocation error\\.\n    varName          = soc\n"
                   "    nRows            = 1\n    nCols            = 2\n"
                   "    elementSize      = 8\n    Current Size     = 16\n"
                   "    Failed resize    = 16400\n\n$"},
        GrowthCase{"ComplexRealPart", 1, false, 1, "varName          = soc \\(real part\\)\n"},
        GrowthCase{"ComplexImaginaryPart", 1, false, 2,
                   "varName          = soc \\(complex part\\)\n    nRows            = 1\n"},
        GrowthCase{"ValueDimensions", 0, true, 2,
                   "varName          = valueDimensions\n    nRows            = 1\n"
                   "    nCols            = 1\n    elementSize      = 8\n"
                   "    Current Size     = 8\n    Failed resize    = 8200\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivra::internal
