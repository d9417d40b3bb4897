/*
 * Checks how CreateLogVar turns run times, limits and signal shapes into a log variable, and how
 * BuildLogVarName forms its name. Parameterised suites hold the sizing, naming and element type
 * tables; single tests cover list order, dimensions, frames and the memory guard. The fixture
 * supplies info_, set_ and status_: errors come back through status_, and a last argument of 1
 * links the variable into set_.logVarList. Failures injected with LogFailAllocation let the size
 * limit be tested without large buffers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "log_test_support.h"
#include "logging/log_var.h"
#include "support/non_finites.h"

namespace kivra::internal {
namespace {

// One row of the sizing table: the arguments that influence the row count, then the three fields
// expected from them. A maxRows of 0 means no limit, and frameData of 1 makes each logging call
// fill frameSize rows.
struct SizingCase {
  const char* name;
  double startTime, finalTime, stepSize, sampleTime;
  int32_t maxRows, decimation, frameData, frameSize;
  int32_t nRows, okayToRealloc, usingDefaultBufSize;
};

using LogVarTest = test::LogSetFixture;

class Sizing : public test::LogSetFixture, public ::testing::WithParamInterface<SizingCase> {};

TEST_P(Sizing, RowsAndBufferMode) {
  const SizingCase& c = GetParam();
  const double finalTime = c.finalTime;
  // Frame signals pass both entries, as frame length by channels. Other signals pass just the
  // first, which the table keeps at 1.
  const int32_t dims[] = {c.frameSize, 2};
  // Cases that fall back to the default buffer print a notice. It is captured and dropped here
  // because its text has a test of its own.
  testing::internal::CaptureStdout();
  LogVar* v = CreateLogVar(&info_, c.startTime, finalTime, c.stepSize, &status_, "x", kTypeDouble,
                           nullptr, 0, c.frameData, 1, c.frameData ? 2 : 1, dims, 0, nullptr,
                           nullptr, c.maxRows, c.decimation, c.sampleTime, 1);
  testing::internal::GetCapturedStdout();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->nRows, c.nRows);
  EXPECT_EQ(v->okayToRealloc, c.okayToRealloc);
  EXPECT_EQ(v->usingDefaultBufSize, c.usingDefaultBufSize);
  EXPECT_EQ(v->numSkipped, -1);
  EXPECT_EQ(status_, nullptr);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Without a limit the count is steps plus one, so 1372 / 0.001 gives 1372001 and the buffer may
// grow; a limit or the default buffer fixes the size. A remainder adds a row: 1.0 / 0.3 has 3
// whole intervals, and 5 rows are expected. Decimation rounds up: 5.0 / 0.5 gives 11 rows, halved
// to 6. Frames multiply: 3 calls of 4 rows give 12. A sample time of -2.0 takes the final time as
// the interval, so 2.0 / 2.0 + 1 gives 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sizing,
    ::testing::Values(
        SizingCase{"ModelTime", 0, 1372, 0.001, 0.001, 1000, 1, 0, 1, 1000, 0, 0},
        SizingCase{"ModelTimeNoLimit", 0, 1372, 0.001, 0.001, 0, 1, 0, 1, 1372001, 1, 0},
        SizingCase{"InfiniteNoLimit", 0, kInf, 0.001, 0.001, 0, 1, 0, 1, 1024, 0, 1},
        SizingCase{"InfiniteWithLimit", 0, kInf, 0.001, 0.001, 500, 1, 0, 1, 500, 0, 0},
        SizingCase{"NaNFinalTime", 0, kNaN, 0.001, 0.001, 0, 1, 0, 1, 1024, 0, 1},
        SizingCase{"ZeroIntervalFromSampleTime", 0, 1, 0.0, 0.0, 0, 1, 0, 1, 1, 1, 0},
        SizingCase{"ZeroIntervalFromInherited", 0, 1, 0.0, -1.0, 0, 1, 0, 1, 1, 1, 0},
        SizingCase{"FinalEqualsStart", 2, 2, 0.1, 0.1, 0, 1, 0, 1, 1, 1, 0},
        SizingCase{"FinalEqualsStartFrames", 2, 2, 0.1, 0.1, 0, 1, 1, 4, 4, 1, 0},
        SizingCase{"FinalEqualsStartLimited", 2, 2, 0.1, 0.1, 3, 1, 1, 4, 3, 0, 0},
        SizingCase{"SpanNotMultiple", 0, 1.0, 0.1, 0.3, 0, 1, 0, 1, 5, 1, 0},
        SizingCase{"DecimationRoundsUp", 0, 5.0, 0.5, 0.5, 0, 2, 0, 1, 6, 1, 0},
        SizingCase{"FrameRowsPerCall", 0, 1.0, 0.5, 0.5, 0, 1, 1, 4, 12, 1, 0},
        SizingCase{"ConstantSampleTimeUsesFinalTime", 0, 2.0, 0.1, -2.0, 0, 1, 0, 1, 2, 1, 0},
        SizingCase{"BackwardsWithZeroStep", 1, 0, 0.0, 0.0, 0, 1, 0, 1, 1, 1, 0},
        SizingCase{"BackwardsWithLimit", 1, 0, 0.1, 0.1, 7, 1, 0, 1, 7, 0, 0},
        SizingCase{"RowLimitOne", 0, 10, 1, 1, 1, 1, 0, 1, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// An unlimited log with an infinite end time has no computable row count, which is what selects
// the 1024 row default. The notice shows the name as passed in, while the variable stores the
// prefixed one.
TEST_F(LogVarTest, DefaultBufferNoticeGoesToStandardOutputWithTheGivenName) {
  const int32_t one = 1;
  testing::internal::CaptureStdout();
  LogVar* v = CreateLogVar(&info_, 0.0, infDouble, 0.001, &status_, "tout", kTypeDouble, nullptr,
                           0, 0, 1, 1, &one, 0, nullptr, nullptr, 0, 1, 0.001, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "*** Using a default buffer of size 1024 for logging variable tout\n");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->name, "rt_tout");
}

struct NamingCase {
  const char* prefix;
  std::string varName;
  std::string expected;
};

// Kept at namespace scope because NamingCase stores just the pointer from c_str(), which must stay
// valid while the tests run.
const std::string kLongPrefix(70, 'p');

class Naming : public ::testing::TestWithParam<NamingCase> {};

TEST_P(Naming, PrefixSuffixAndLimit) {
  LogInfo info{};
  info.namePrefix = GetParam().prefix;
  char name[kNameSize];
  // Filling the buffer first makes a missing terminator visible, since the comparison reads up to
  // the first zero byte.
  std::memset(name, 'x', sizeof name);
  BuildLogVarName(&info, GetParam().varName.c_str(), name);
  EXPECT_EQ(std::string(name), GetParam().expected);
}

// A prefix that begins with an underscore goes behind the name, while "none", null and the empty
// string add nothing. The result is cut to 63 characters: rt_ leaves room for 60 of the 70
// letters, 60 letters leave room for _su, and a 70 letter prefix pushes the name out altogether.
INSTANTIATE_TEST_SUITE_P(
    Cases, Naming,
    ::testing::Values(NamingCase{"rt_", "tout", "rt_tout"}, NamingCase{"none", "tout", "tout"},
                      NamingCase{nullptr, "tout", "tout"}, NamingCase{"_rt", "tout", "tout_rt"},
                      NamingCase{"", "tout", "tout"},
                      NamingCase{"rt_", std::string(70, 'a'), "rt_" + std::string(60, 'a')},
                      NamingCase{"none", std::string(70, 'b'), std::string(63, 'b')},
                      NamingCase{"_suffix", std::string(60, 'c'), std::string(60, 'c') + "_su"},
                      NamingCase{kLongPrefix.c_str(), "tout", std::string(63, 'p')}));

TEST_F(LogVarTest, UnlistedVariableKeepsItsOwnNameCutTo63) {
  const std::string longName(70, 'n');
  const int32_t one = 1;
  LogVar* v = CreateLogVar(&info_, 0, 1, 1, &status_, longName.c_str(), kTypeDouble, nullptr, 0,
                           0, 1, 1, &one, 0, nullptr, nullptr, 0, 1, 1, 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::string(v->name), std::string(63, 'n'));
  EXPECT_EQ(set_.logVarList, nullptr);
  // The variable was created with a last argument of 0 and cannot be reached from set_, so the
  // test has to free it.
  FreeLogVarList(v);
}

TEST_F(LogVarTest, ListedVariablesAreAppendedInCreationOrder) {
  LogVar* a = Scalar("a", 10);
  LogVar* b = Scalar("b", 10);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(set_.logVarList, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, nullptr);
}

struct TypeCase {
  DataTypeId type;
  uint64_t elementSize;
  int32_t matClass;
  int32_t logicalFlag;
};

class ElementTypes : public test::LogSetFixture, public ::testing::WithParamInterface<TypeCase> {};

// Each case is created as complex, so the imaginary buffer and flag are expected even for booleans
// and for an element size of 0. The conversion must be the identity, with one type on both sides
// and a slope of 1.
TEST_P(ElementTypes, SizeClassAndFlags) {
  const TypeCase& c = GetParam();
  const int32_t dims[] = {2};
  LogVar* v = CreateLogVar(&info_, 0, 1, 1, &status_, "x", c.type, nullptr, 1, 0, 2, 1, dims, 0,
                           nullptr, nullptr, 0, 1, 1, 1);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->elementSize, c.elementSize);
  EXPECT_EQ(v->matClass, c.matClass);
  EXPECT_EQ(v->logicalFlag, c.logicalFlag);
  EXPECT_EQ(v->complexFlag, kComplexFlag);
  EXPECT_NE(v->im, nullptr);
  EXPECT_EQ(v->convert.loggedType, c.type);
  EXPECT_EQ(v->convert.originalType, c.type);
  EXPECT_EQ(v->convert.fracSlope, 1.0);
}

// Booleans share size 1 and class 9 with uint8 and differ by flag 0x200. The unknown type 42 still
// yields a variable, with size 0 and class 0, instead of an error.
INSTANTIATE_TEST_SUITE_P(Cases, ElementTypes,
                         ::testing::Values(TypeCase{kTypeDouble, 8, 6, 0},
                                           TypeCase{kTypeSingle, 4, 7, 0},
                                           TypeCase{kTypeInt8, 1, 8, 0},
                                           TypeCase{kTypeUint8, 1, 9, 0},
                                           TypeCase{kTypeInt16, 2, 10, 0},
                                           TypeCase{kTypeUint16, 2, 11, 0},
                                           TypeCase{kTypeInt32, 4, 12, 0},
                                           TypeCase{kTypeUint32, 4, 13, 0},
                                           TypeCase{kTypeBoolean, 1, 9, 0x200},
                                           TypeCase{42, 0, 0, 0}));

TEST_F(LogVarTest, MultiDimensionalSignalKeepsAllItsDimensions) {
  const int32_t dims[] = {2, 3, 4};
  LogVar* v = CreateLogVar(&info_, 0, 1, 1, &status_, "cube", kTypeDouble, nullptr, 0, 0, 24, 3,
                           dims, 0, nullptr, nullptr, 0, 1, 1, 1);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->nDims, 3);
  EXPECT_EQ(v->dims[0], 2);
  EXPECT_EQ(v->dims[1], 3);
  EXPECT_EQ(v->dims[2], 4);
  EXPECT_EQ(v->nCols, 24);
}

// For frame data the dimensions mean 5 rows per call by 3 channels. The channel count becomes the
// stored dimension and the column count, so the passed width of 99 must have no effect.
TEST_F(LogVarTest, FrameDataTakesColumnsFromTheChannelCount) {
  const int32_t dims[] = {5, 3};
  const void* cur[] = {nullptr, nullptr};
  const int32_t curSize[] = {4, 4};
  LogVar* v = CreateLogVar(&info_, 0, 1, 1, &status_, "f", kTypeDouble, nullptr, 0, 1, 99, 2, dims,
                           2, cur, curSize, 0, 1, 1, 1);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->nCols, 3);
  EXPECT_EQ(v->frameSize, 5);
  EXPECT_EQ(v->nDims, 1);
  EXPECT_EQ(v->dims[0], 3);
  ASSERT_NE(v->valueDims, nullptr);
  EXPECT_EQ(v->valueDims->nCols, 1);
  // The frame length is not recorded as a signal size, so the recorded sizes start at the second
  // entry and fill one column.
  EXPECT_EQ(v->valueDims->currSigDims, cur + 1);
  EXPECT_STREQ(v->valueDims->name, "valueDimensions");
}

TEST_F(LogVarTest, MemoryGuardRefusesFourGigabytesWithItsMessages) {
  // int8, a row limit of 65537 rows, 65535 columns: exactly 4294967295 bytes.
  const int32_t dims[] = {65535};
  testing::internal::CaptureStderr();
  LogVar* v = CreateLogVar(&info_, 0, 1e6, 1.0, &status_, "big", kTypeInt8, nullptr, 0, 0, 65535,
                           1, dims, 0, nullptr, nullptr, 65537, 1, 1.0, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(v, nullptr);
  EXPECT_STREQ(status_, "Memory allocation error");
  EXPECT_EQ(err,
            "\n*** Memory required to log variable 'big' is too\n"
            "    big. Use the 'row limit' and (or)\n"
            "    'decimation' options to reduce the required\n"
            "    memory size.\n"
            "*** Details:\n"
            "       varName         = big\n"
            "       nRows           = 65537\n"
            "       nCols           = 65535\n"
            "       elementSize     = 1\n"
            "       Bytes Required  = 4294967295\n\n");
  EXPECT_EQ(set_.logVarList, nullptr);
  EXPECT_EQ(LeakedBlocks(), 0);
}

TEST_F(LogVarTest, MemoryGuardLetsOneByteLessThroughToTheAllocator) {
  // 2147483647 rows (the most a count can hold) of two int8 columns:
  // 4294967294 bytes. The first allocation is made to fail so nothing that
  // large is requested.
  const int32_t dims[] = {2};
  LogFailAllocation(1);
  testing::internal::CaptureStderr();
  LogVar* v = CreateLogVar(&info_, 0, 1e12, 1.0, &status_, "edge", kTypeInt8, nullptr, 0, 0, 2, 1,
                           dims, 0, nullptr, nullptr, 0, 1, 1.0, 1);
  // This is the message for a failed request and not the guard's, which shows that the size got
  // past the guard.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "*** Error allocating memory for logging edge\n");
  EXPECT_EQ(v, nullptr);
}

}  // namespace
}  // namespace kivra::internal
