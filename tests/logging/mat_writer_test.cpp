/*
 * Checks the MAT-file that a logging run leaves behind, byte by byte, and what LoggingStop reports
 * and cleans up when writing fails. RunModelLog drives start, updates and stop for whole files,
 * while Encode writes one matrix element to a temporary file for the lower-level tests. An element
 * is an 8 byte tag followed by flags, dimensions, name and data, each padded to 8 bytes, and the
 * offsets in the checks follow from that. Tests that may write kFile hold a ScopedTempDir because
 * the name is relative.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/instance.h"
#include "log_test_support.h"
#include "logging/log_finalize.h"
#include "logging/logging.h"
#include "logging/mat_writer.h"
#include "support/temp_dir.h"

namespace kivra::internal {
namespace {

using test::DoubleAt;
using test::ReadFileBytes;
using test::U32At;

constexpr const char* kFile = "KIVRA_Battery.mat";

std::vector<unsigned char> ExpectedHeader() {
  // 19 characters of text and 105 spaces make 124 bytes, and the last 4 bring the header to 128.
  // The explicit length is needed because those 4 begin with a zero byte, which would otherwise
  // end the string.
  const std::string h = "MATLAB 5.0 MAT-file" + std::string(105, ' ') + std::string("\x00\x01IM", 4);
  return std::vector<unsigned char>(h.begin(), h.end());
}

// Runs this model's logging configuration for the given number of steps and
// stops it, returning what went to standard output at the stop.
std::string RunModelLog(int steps) {
  InitNonFinites(sizeof(double));
  LogInfo& info = ModelLogInfo();
  // ModelLogInfo() hands out one shared object, so it is set up again for each run to drop what an
  // earlier run left.
  SetupLogInfo(info);
  const char* status = nullptr;
  EXPECT_EQ(LoggingStart(&info, 1372.0, 0.001, &status), nullptr);
  for (int n = 0; n < steps; ++n) {
    const double t = n * 0.001;  // the model time of step n
    LoggingUpdate(&info, &t);
  }
  testing::internal::CaptureStdout();
  EXPECT_TRUE(LoggingStop(kFile, &info)) << "nothing to write is not a failure";
  EXPECT_EQ(info.logVarSet, nullptr);
  return testing::internal::GetCapturedStdout();
}

struct ToutCase {
  int steps;
  int wraps;  // 0: no notice
};

class ModelTimeFile : public ::testing::TestWithParam<ToutCase> {};

TEST_P(ModelTimeFile, ExactBytes) {
  test::ScopedTempDir dir;
  const int steps = GetParam().steps;
  const std::string out = RunModelLog(steps);
  const int n = steps < 1000 ? steps : 1000;
  std::string expectedOut;
  if (GetParam().wraps > 0) {
    expectedOut = "*** Log variable rt_tout has wrapped " + std::to_string(GetParam().wraps) +
                  " times\n    using a circular buffer of size 1000\n";
  }
  expectedOut += "** created KIVRA_Battery.mat **\n\n";
  EXPECT_EQ(out, expectedOut);

  const std::vector<unsigned char> bytes = ReadFileBytes(kFile);
  // 192 is the 128 byte header, the 8 byte element tag and 56 bytes for flags (16), dimensions
  // (16), name (16) and the data tag (8).
  ASSERT_EQ(bytes.size(), 192U + 8U * n);
  const std::vector<unsigned char> header = ExpectedHeader();
  EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
  const size_t e = 128;
  EXPECT_EQ(U32At(bytes, e + 0), 14U);
  EXPECT_EQ(U32At(bytes, e + 4), 56U + 8U * n);
  EXPECT_EQ(U32At(bytes, e + 8), 6U);
  EXPECT_EQ(U32At(bytes, e + 12), 8U);
  EXPECT_EQ(U32At(bytes, e + 16), 6U);
  EXPECT_EQ(U32At(bytes, e + 20), 0U);
  EXPECT_EQ(U32At(bytes, e + 24), 5U);
  EXPECT_EQ(U32At(bytes, e + 28), 8U);
  EXPECT_EQ(U32At(bytes, e + 32), static_cast<uint32_t>(n));
  EXPECT_EQ(U32At(bytes, e + 36), 1U);
  EXPECT_EQ(U32At(bytes, e + 40), 1U);
  EXPECT_EQ(U32At(bytes, e + 44), 7U);
  EXPECT_EQ(std::string(bytes.begin() + e + 48, bytes.begin() + e + 55), "rt_tout");
  // The name has 7 bytes, so one zero byte pads it to 8 and the data tag starts at offset 56.
  EXPECT_EQ(bytes[e + 55], 0);
  EXPECT_EQ(U32At(bytes, e + 56), 9U);
  EXPECT_EQ(U32At(bytes, e + 60), 8U * n);
  // After a wrap the file holds the newest rows, oldest first: for 2500 steps, row 0 is step 1500.
  const int first = steps - n;
  for (int r = 0; r < n; ++r) {
    ASSERT_EQ(DoubleAt(bytes, e + 64 + 8 * r), (first + r) * 0.001) << "row " << r;
  }
}

// The cases sit around the 1000 row limit: 1000 steps fill the buffer without a wrap, and 1001
// overwrite one row. 1372001 steps fill it 1372 times and leave one row more, so the wrap count is
// 1372.
INSTANTIATE_TEST_SUITE_P(Steps, ModelTimeFile,
                         ::testing::Values(ToutCase{1, 0}, ToutCase{5, 0}, ToutCase{999, 0},
                                           ToutCase{1000, 0}, ToutCase{1001, 1},
                                           ToutCase{2500, 2}, ToutCase{1372001, 1372}));

TEST(LoggingStop, NoLoggedRowLeavesNoFile) {
  test::ScopedTempDir dir;
  EXPECT_EQ(RunModelLog(0), "");
  EXPECT_FALSE(std::filesystem::exists(kFile));
}

TEST(LoggingStop, ReplacesAnOlderFile) {
  test::ScopedTempDir dir;
  {
    std::FILE* f = std::fopen(kFile, "wb");
    std::fputs(std::string(20000, 'x').c_str(), f);
    std::fclose(f);
  }
  RunModelLog(3);
  // Three rows need 192 + 3 * 8 = 216 bytes, so nothing of the 20000 older bytes may remain.
  EXPECT_EQ(std::filesystem::file_size(kFile), 192U + 24U);
}

TEST(LoggingStop, UnopenableFileIsReportedAndTheLogReleased) {
  test::ScopedTempDir dir;
  InitNonFinites(sizeof(double));
  const int64_t baseline = LogLiveBlocks();
  LogInfo info;
  SetupLogInfo(info);
  const char* status = nullptr;
  ASSERT_EQ(LoggingStart(&info, 1372.0, 0.001, &status), nullptr);
  const double t = 0.0;
  LoggingUpdate(&info, &t);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(LoggingStop("missing-dir/out.mat", &info));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "*** Error opening missing-dir/out.mat");
  // The log is released even though the write failed, so a failed stop cannot be repeated to save
  // the data.
  EXPECT_EQ(info.logVarSet, nullptr);
  EXPECT_EQ(LogLiveBlocks(), baseline);
}

TEST(LoggingStop, WithoutAStartDoesNothing) {
  test::ScopedTempDir dir;
  LogInfo info;
  SetupLogInfo(info);
  EXPECT_TRUE(LoggingStop(kFile, &info));
  EXPECT_FALSE(std::filesystem::exists(kFile));
}

TEST(LoggingStop, FailedLayoutChangeRemovesTheFile) {
  test::ScopedTempDir dir;
  InitNonFinites(sizeof(double));
  const int64_t baseline = LogLiveBlocks();
  // Two columns make the stop rearrange the buffer from row order to column order; a single column
  // is already in order.
  double x[2] = {1, 2};
  const void* ptrs[] = {x};
  const int32_t widths[] = {2};
  const int32_t dims[] = {2};
  SignalInfo si{};
  si.numSignals = 1;
  si.widths = widths;
  si.dims = dims;
  LogInfo info;
  SetupLogInfo(info);
  info.namePrefix = "no-such-dir/";  // the temporary file of the layout change cannot be opened
  info.stateName = "x";
  info.statePtrs = ptrs;
  info.stateSignalInfo = &si;
  const char* status = nullptr;
  ASSERT_EQ(LoggingStart(&info, 1.0, 0.001, &status), nullptr);
  const double t = 0.0;
  LoggingUpdate(&info, &t);
  // The first request of the stop is the temporary file's name; the time
  // variable's layout needs no memory. The next request is the state
  // variable's rearranged buffer.
  LogFailAllocation(2);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(LoggingStop(kFile, &info));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "*** Error opening no-such-dir/x_swap.tmp"
            "*** Error writing KIVRA_Battery.mat due to: unable to open data file\n\n");
  EXPECT_FALSE(std::filesystem::exists(kFile));
  EXPECT_EQ(LogLiveBlocks(), baseline);
}

// Writes one element to a temporary file and returns its bytes.
std::vector<unsigned char> Encode(const MatrixData& m, int32_t* rc) {
  std::FILE* f = std::tmpfile();
  LogFile file{f, false};
  MatItem item{kMiMatrix, 0, &m};
  *rc = WriteMatElement(&file, &item, MATRIX_ITEM, MessageSink{});
  // The file position after the write is the element's length, so it has to be read before the
  // rewind.
  std::vector<unsigned char> bytes(static_cast<size_t>(std::ftell(f)));
  std::rewind(f);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  return bytes;
}

TEST(MatElement, ShortNameUsesTheSmallForm) {
  double value = 2.5;
  MatrixData m{};
  std::strcpy(m.name, "time");
  m.nRows = 1;
  m.nCols = 1;
  m.nDims = 1;
  m.re = &value;
  m.matClass = kMatClassDouble;
  m.elementSize = 8;
  int32_t rc;
  const std::vector<unsigned char> bytes = Encode(m, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(bytes.size(), 8U + 16 + 16 + 8 + 16);
  EXPECT_EQ(U32At(bytes, 4), 56U);
  // A name of up to 4 bytes shares the 8 bytes of its tag: the upper half holds length 4 and the
  // lower half type 1. That puts the data tag at 48 and the value at 56.
  EXPECT_EQ(U32At(bytes, 40), 0x00040001U);
  EXPECT_EQ(std::string(bytes.begin() + 44, bytes.begin() + 48), "time");
  EXPECT_EQ(U32At(bytes, 48), 9U);
  EXPECT_EQ(DoubleAt(bytes, 56), 2.5);
}

TEST(MatElement, ComplexLogicalAndMultiDimensionalFlags) {
  uint8_t re[6] = {1, 0, 1, 1, 0, 0};
  uint8_t im[6] = {};
  int32_t dims[3] = {1, 3, 2};
  MatrixData m{};
  std::strcpy(m.name, "flags");
  m.nRows = 1;
  m.nCols = 6;
  m.nDims = 3;
  m.dims = dims;
  m.re = re;
  m.im = im;
  m.matClass = kMatClassUint8;
  m.logicalFlag = kLogicalFlag;
  m.complexFlag = kComplexFlag;
  m.elementSize = 1;
  int32_t rc;
  const std::vector<unsigned char> bytes = Encode(m, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(U32At(bytes, 16), 9U | 0x200U | 0x800U);
  EXPECT_EQ(U32At(bytes, 28), 16U);  // four dimensions: 1, 3, 2 and the row count
  EXPECT_EQ(U32At(bytes, 32), 1U);
  EXPECT_EQ(U32At(bytes, 36), 3U);
  EXPECT_EQ(U32At(bytes, 40), 2U);
  EXPECT_EQ(U32At(bytes, 44), 1U);
  // The dimensions end at 48 and the name takes 16 bytes up to 64. Six bytes of real data are
  // padded to 8, which puts the imaginary tag at 64 + 8 + 8 = 80.
  EXPECT_EQ(U32At(bytes, 64), 2U);  // miUINT8 real part
  EXPECT_EQ(U32At(bytes, 68), 6U);
  EXPECT_EQ(U32At(bytes, 80), 2U);  // imaginary part of the same size
  EXPECT_EQ(bytes.size(), 8U + U32At(bytes, 4));
}

TEST(MatElement, UnhandledKindsAreRefused) {
  std::FILE* f = std::tmpfile();
  LogFile file{f, false};
  // The item has no data, so each kind has to be refused before the pointer is used and before a
  // byte is written. ProcessMatItem answers -1, while WriteMatElement answers 1.
  MatItem item{kMiMatrix, 0, nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(ProcessMatItem(&file, &item, DATA_ITEM, 0, MessageSink{}), -1);
  EXPECT_EQ(ProcessMatItem(&file, &item, 7, 0, MessageSink{}), -1);
  EXPECT_EQ(WriteMatElement(&file, &item, -2, MessageSink{}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unexpected itemKind = DATA_ITEM in ProcessMatItem @A\n"
            "Unexpected itemKind=7 in ProcessMatItem @B\n"
            "Unexpected itemKind=-2 in ProcessMatItem @B\n");
  EXPECT_EQ(std::ftell(f), 0);
  std::fclose(f);
}

// The index is the class code and the value the element type: class 6 for doubles gives 9, and the
// integer classes 8 to 13 give 1 to 6. The table must keep as many entries as the loop visits.
TEST(MatElement, DataTypeOfEachClass) {
  const int32_t expected[] = {0, -1, -1, 0, 4, 0, 9, 7, 1, 2, 3, 4, 5, 6, 12, 13, 0, 0, -1, 0};
  for (int32_t c = 0; c < 20; ++c) EXPECT_EQ(MatDataTypeOfClass(c), expected[c]) << c;
}

TEST(MatHeader, ExactBytes) {
  std::FILE* f = std::tmpfile();
  LogFile file{f, false};
  ASSERT_EQ(WriteMatHeader(&file), 0);
  std::vector<unsigned char> bytes(128);
  std::rewind(f);
  ASSERT_EQ(std::fread(bytes.data(), 1, 129, f), 128U);
  std::fclose(f);
  EXPECT_EQ(bytes, ExpectedHeader());
}

}  // namespace
}  // namespace kivra::internal
