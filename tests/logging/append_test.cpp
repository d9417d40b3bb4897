/*
 * Checks where appended rows land in a log variable's buffers when it wraps, grows, decimates,
 * splits complex pairs, unrolls frames or follows a signal of changing size. A test creates a
 * variable on the fixture's info_, appends through AppendLogVarRow or AppendConcatRow, then reads
 * the raw buffers with ElementAt and compares the nRows, rowIdx and wrapped counters. The fixture
 * frees its variable list afterwards, so tests release nothing themselves. Values lie row after
 * row in re and im, while valueDims holds one run of nRows entries per dimension.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "log_test_support.h"
#include "logging/log_append.h"
#include "logging/log_var.h"

namespace kivra::internal {
namespace {

using test::ElementAt;
using AppendTest = test::LogSetFixture;

// Wrapping is lazy: a full buffer restarts at row 0 only when the next row arrives. Here 1372001 =
// 1372 * 1000 + 1 appends, so the last one causes wrap 1372 and leaves rowIdx at 1.
TEST_F(AppendTest, ModelTimeWrapsAndKeepsTheLastThousandRows) {
  const int32_t one = 1;
  LogVar* v = CreateLogVar(&info_, 0.0, 1372.0, 0.001, &status_, "tout", kTypeDouble, nullptr, 0,
                           0, 1, 1, &one, 0, nullptr, nullptr, 1000, 1, 0.001, 1);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->nRows, 1000);
  void* const buffer = v->re;
  constexpr int kSteps = 1372001;
  for (int n = 0; n < kSteps; ++n) {
    // Time is the product n * 0.001 rather than a running sum, so no rounding error builds up and
    // the exact comparison below can repeat the same expression.
    const double t = n * 0.001;
    AppendLogVarRow(v, &t, false);
  }
  EXPECT_EQ(v->wrapped, 1372);
  EXPECT_EQ(v->rowIdx, 1);
  EXPECT_EQ(v->re, buffer);  // a circular buffer never reallocates
  // The surviving steps are 1371001 to 1372000, each in slot n % 1000. Slot 0 therefore holds the
  // newest step, 1372000, and slot 1 the oldest, 1371001.
  for (int n = kSteps - 1000; n < kSteps; ++n) {
    ASSERT_EQ(ElementAt<double>(v->re, n % 1000), n * 0.001) << "step " << n;
  }
}

// With a row limit of 0 the buffer is sized from the time span: 1372 / 0.001 intervals plus the
// row at time 0 give 1372001. Since 0.001 is inexact in binary, a size rounded down would be one
// row short and force a growth on the last append.
TEST_F(AppendTest, UnlimitedModelTimeNeverGrowsUpToTheFinalTime) {
  const int32_t one = 1;
  LogVar* v = CreateLogVar(&info_, 0.0, 1372.0, 0.001, &status_, "tout", kTypeDouble, nullptr, 0,
                           0, 1, 1, &one, 0, nullptr, nullptr, 0, 1, 0.001, 1);
  ASSERT_NE(v, nullptr);
  for (int n = 0; n < 1372001; ++n) {
    const double t = n * 0.001;
    AppendLogVarRow(v, &t, false);
  }
  EXPECT_EQ(v->nRows, 1372001);
  EXPECT_EQ(v->rowIdx, 1372001);
  EXPECT_EQ(v->wrapped, 0);
}

struct DecimationCase {
  int32_t decimation;
  int calls;
  std::vector<double> logged;  // the call numbers (1-based) that were kept
};

class Decimation : public test::LogSetFixture,
                   public ::testing::WithParamInterface<DecimationCase> {};

// Uses the call number as the logged value, so the buffer itself shows which calls were kept. With
// decimation 3 and 8 calls the rows are 1, 4 and 7; skipped calls leave rowIdx alone.
TEST_P(Decimation, KeepsTheFirstCallThenEveryNth) {
  const int32_t one = 1;
  LogVar* v = CreateLogVar(&info_, 0, 100, 1, &status_, "d", kTypeDouble, nullptr, 0, 0, 1, 1,
                           &one, 0, nullptr, nullptr, 0, GetParam().decimation, 1, 1);
  ASSERT_NE(v, nullptr);
  for (int call = 1; call <= GetParam().calls; ++call) {
    const double x = call;
    AppendLogVarRow(v, &x, false);
  }
  ASSERT_EQ(v->rowIdx, static_cast<int32_t>(GetParam().logged.size()));
  for (size_t r = 0; r < GetParam().logged.size(); ++r) {
    EXPECT_EQ(ElementAt<double>(v->re, r), GetParam().logged[r]);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Decimation,
                         ::testing::Values(DecimationCase{1, 3, {1, 2, 3}},
                                           DecimationCase{2, 6, {1, 3, 5}},
                                           DecimationCase{3, 8, {1, 4, 7}}));

// The smallest circular buffer: the first append fills row 0 and the other four each wrap before
// writing, hence wrapped 4 with rowIdx still 1.
TEST_F(AppendTest, RowLimitOneAlwaysHoldsTheLatestRow) {
  LogVar* v = Scalar("last", 1);
  ASSERT_NE(v, nullptr);
  for (int n = 1; n <= 5; ++n) {
    const double x = 10.0 * n;
    AppendLogVarRow(v, &x, false);
    EXPECT_EQ(ElementAt<double>(v->re, 0), x);
  }
  EXPECT_EQ(v->wrapped, 4);
  EXPECT_EQ(v->rowIdx, 1);
}

// With a zero interval no row count can be derived from the time span, so the buffer starts at one
// row. The first append fits; the second finds it full and adds a block of 1024 rows, giving 1 +
// 1024 = 1025. This is growth, not wrapping, so wrapped stays 0 and row 0 survives.
TEST_F(AppendTest, ZeroIntervalBufferGrowsByBlocksAndKeepsItsRows) {
  const int32_t one = 1;
  LogVar* v = CreateLogVar(&info_, 0, 1, 0.0, &status_, "g", kTypeDouble, nullptr, 0, 0, 1, 1,
                           &one, 0, nullptr, nullptr, 0, 1, 0.0, 1);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->nRows, 1);
  const double first = 1.5;
  const double second = 2.5;
  AppendLogVarRow(v, &first, false);
  EXPECT_EQ(v->nRows, 1);
  AppendLogVarRow(v, &second, false);
  EXPECT_EQ(v->nRows, 1025);
  EXPECT_EQ(v->wrapped, 0);
  EXPECT_EQ(ElementAt<double>(v->re, 0), first);
  EXPECT_EQ(ElementAt<double>(v->re, 1), second);
}

TEST_F(AppendTest, ComplexPairsAreSplitIntoRealAndImaginaryBuffers) {
  const int32_t dims[] = {2};
  LogVar* v = CreateLogVar(&info_, 0, 10, 1, &status_, "c", kTypeDouble, nullptr, 1, 0, 2, 1, dims,
                           0, nullptr, nullptr, 0, 1, 1, 1);
  ASSERT_NE(v, nullptr);
  // Source pairs are interleaved as real, imaginary, so a row of two complex columns takes four
  // doubles. Column k comes from row[2 * k] and row[2 * k + 1].
  const double row[] = {1.0, -1.0, 2.0, -2.0};
  AppendLogVarRow(v, row, false);
  EXPECT_EQ(ElementAt<double>(v->re, 0), 1.0);
  EXPECT_EQ(ElementAt<double>(v->re, 1), 2.0);
  EXPECT_EQ(ElementAt<double>(v->im, 0), -1.0);
  EXPECT_EQ(ElementAt<double>(v->im, 1), -2.0);
}

// One call adds three rows, so rowIdx moves by the frame length and not by 1. Row r of channel c
// is read from frame[c * 3 + r] and stored at r * 2 + c: the value 20 sits at index 4 in the
// source and index 3 in the log.
TEST_F(AppendTest, FrameDeliversOneRowPerFrameRowFromColumnMajorData) {
  const int32_t dims[] = {3, 2};  // frame length 3, two channels
  LogVar* v = CreateLogVar(&info_, 0, 10, 1, &status_, "f", kTypeInt16, nullptr, 0, 1, 0, 2, dims,
                           0, nullptr, nullptr, 0, 1, 1, 1);
  ASSERT_NE(v, nullptr);
  const int16_t frame[] = {1, 2, 3, 10, 20, 30};
  AppendLogVarRow(v, frame, false);
  ASSERT_EQ(v->rowIdx, 3);
  const int16_t expected[] = {1, 10, 2, 20, 3, 30};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(ElementAt<int16_t>(v->re, k), expected[k]) << k;
}

TEST_F(AppendTest, ConcatRowLaysSignalsSideBySide) {
  const int32_t dims[] = {3};
  LogVar* real = CreateLogVar(&info_, 0, 10, 1, &status_, "r", kTypeDouble, nullptr, 0, 0, 3, 1,
                              dims, 0, nullptr, nullptr, 0, 1, 1, 1);
  LogVar* cplx = CreateLogVar(&info_, 0, 10, 1, &status_, "c", kTypeSingle, nullptr, 1, 0, 3, 1,
                              dims, 0, nullptr, nullptr, 0, 1, 1, 1);
  ASSERT_NE(real, nullptr);
  ASSERT_NE(cplx, nullptr);
  const double a[] = {1, 2};
  const double b[] = {3};
  const void* realSignals[] = {a, b};
  // Widths count elements and must fill the variable's columns: 2 + 1 = 3. For the complex
  // variable an element is a pair, so width 2 covers the four floats of ca.
  const int32_t widths[] = {2, 1};
  AppendConcatRow(real, realSignals, widths, 2);
  AppendConcatRow(real, realSignals, widths, 2);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(ElementAt<double>(real->re, k), 1.0 + k % 3) << k;

  const float ca[] = {1, -1, 2, -2};
  const float cb[] = {3, -3};
  const void* complexSignals[] = {ca, cb};
  AppendConcatRow(cplx, complexSignals, widths, 2);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(ElementAt<float>(cplx->re, k), 1.0F + k);
    EXPECT_EQ(ElementAt<float>(cplx->im, k), -1.0F - k);
  }
}

// A signal declared 3 x 2 whose current size is read from two integers.
class VarDims : public test::LogSetFixture {
 protected:
  // A zero step size is passed on as a zero logging interval too, which gives the one-row growable
  // buffer needed by the growth test.
  LogVar* Create(DataTypeId type, int32_t maxRows = 0, double stepSize = 1.0) {
    return CreateLogVar(&info_, 0, 10, stepSize, &status_, "v", type, nullptr, 0, 0, 6, 2, dims_, 2,
                        cur_, curSize_, maxRows, 1, stepSize == 0.0 ? 0.0 : 1.0, 1);
  }
  int32_t dims_[2] = {3, 2};
  uint16_t rows_ = 2;
  uint8_t cols_ = 2;
  // The variable reads these addresses at each append, so a test may change rows_ or cols_ between
  // calls. curSize_ gives the byte width of each integer and must match its type: 2 for uint16_t,
  // 1 for uint8_t.
  const void* cur_[2] = {&rows_, &cols_};
  int32_t curSize_[2] = {2, 1};
};

TEST_F(VarDims, ColumnsOutsideTheCurrentSizeAreFilled) {
  LogVar* v = Create(kTypeDouble);
  ASSERT_NE(v, nullptr);
  // The source is packed by the current 2 x 2 size, not the declared 3 x 2. Logged column 3 is row
  // 0 of the second column, so it comes from src[1 * 2 + 0] = 2.5. Columns 2 and 5 lie in the
  // missing third row and become NaN; the two 99s must not show up.
  const double src[] = {0.5, 1.5, 2.5, 3.5, 99, 99};
  AppendLogVarRow(v, src, true);
  const double expected[] = {0.5, 1.5, NAN, 2.5, 3.5, NAN};
  for (int c = 0; c < 6; ++c) {
    const double got = ElementAt<double>(v->re, c);
    if (std::isnan(expected[c])) {
      EXPECT_TRUE(std::isnan(got)) << c;
    } else {
      EXPECT_EQ(got, expected[c]) << c;
    }
  }
  EXPECT_EQ(v->valueDims->data[0], 2.0);
  // The second dimension's sizes start one whole run of nRows after the first's, so this is the
  // column count recorded for row 0.
  EXPECT_EQ(v->valueDims->data[v->valueDims->nRows], 2.0);
}

TEST_F(VarDims, IntegerColumnsOutsideTheCurrentSizeAreZero) {
  LogVar* v = Create(kTypeInt32);
  ASSERT_NE(v, nullptr);
  const int32_t src[] = {7, 8, 9, 10, 11, 12};
  AppendLogVarRow(v, src, true);
  const int32_t expected[] = {7, 8, 0, 9, 10, 0};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(ElementAt<int32_t>(v->re, c), expected[c]) << c;
}

// The eight-byte size holds 2 but counts as 0 columns. Every logged column is then outside the
// current size and gets the integer fill value, and the recorded size is 0 as well.
TEST_F(VarDims, SizeWidthsBeyondFourBytesReadAsZero) {
  uint64_t wide = 2;
  cur_[1] = &wide;
  curSize_[1] = 8;
  LogVar* v = Create(kTypeInt32);
  ASSERT_NE(v, nullptr);
  const int32_t src[] = {1, 2, 3, 4, 5, 6};
  AppendLogVarRow(v, src, true);
  for (int c = 0; c < 6; ++c) EXPECT_EQ(ElementAt<int32_t>(v->re, c), 0) << c;
  EXPECT_EQ(v->valueDims->data[v->valueDims->nRows], 0.0);
}

TEST_F(VarDims, TwoByteSizeIsReadWhole) {
  // 300 needs both bytes; its low byte alone would read as 44. The size is recorded unclamped,
  // while the data mapping is held to the declared rows.
  rows_ = 300;
  LogVar* v = Create(kTypeDouble);
  ASSERT_NE(v, nullptr);
  const double src[] = {1, 2, 3, 4, 5, 6};
  AppendLogVarRow(v, src, true);
  EXPECT_EQ(v->valueDims->data[0], 300.0);
  // The declared 3 rows bound the mapping: the whole 3 x 2 comes from the source.
  for (int c = 0; c < 6; ++c) EXPECT_EQ(ElementAt<double>(v->re, c), src[c]) << c;
}

// Growing changes nRows, and with it the offset of the second run in valueDims, from 1 to 1025 to
// 2049. Extending the block without moving that run would leave the column counts at their old
// offset.
TEST_F(VarDims, GrowthMovesEveryRecordedColumnWithItsRows) {
  LogVar* v = Create(kTypeDouble, 0, 0.0);  // one row, growable
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->nRows, 1);
  const double src[6] = {};
  for (int n = 0; n < 1030; ++n) {
    // The remainders stay within the declared 3 x 2, and their different periods reveal a run that
    // was shifted or swapped with the other.
    rows_ = static_cast<uint16_t>(n % 4);
    cols_ = static_cast<uint8_t>(n % 3);
    AppendLogVarRow(v, src, true);
  }
  ASSERT_EQ(v->nRows, 2049);
  ASSERT_EQ(v->valueDims->nRows, 2049);
  for (int n = 0; n < 1030; ++n) {
    ASSERT_EQ(v->valueDims->data[n], n % 4) << n;
    ASSERT_EQ(v->valueDims->data[2049 + n], n % 3) << n;
  }
}

}  // namespace
}  // namespace kivra::internal
