/*
 * Checks how source elements are scaled, narrowed and stored when the logged type differs from the
 * original one. The rule throughout is value = raw * fracSlope * 2^fixedExponent + bias, followed
 * by a cast that saturates for integer types. MultiwordToDouble and StoreConvertedElement are
 * called directly, while the remaining cases pass a DataConvert to CreateLogVar and append one
 * row, so that the conversion runs inside the real append path. Results are compared exactly, not
 * within a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "log_test_support.h"
#include "logging/element_convert.h"
#include "logging/log_append.h"
#include "logging/log_var.h"

namespace kivra::internal {
namespace {

struct MultiwordCase {
  const char* name;
  // Least significant chunk first. A case with two chunks leaves the third at zero, and numChunks
  // keeps it out of the value.
  uint32_t chunks[3];
  int32_t numChunks;
  int32_t isSigned;
  double fracSlope;
  int32_t fixedExponent;
  double bias;
  double expected;
};

class Multiword : public ::testing::TestWithParam<MultiwordCase> {};

TEST_P(Multiword, Value) {
  const MultiwordCase& c = GetParam();
  // Exact equality holds even for the three-chunk case: 2^64 + 5 does not fit a double's 53-bit
  // mantissa, and the expected sum rounds to 2^64 in the same way.
  EXPECT_EQ(MultiwordToDouble(c.chunks, 32, c.numChunks, c.isSigned, c.fracSlope, c.fixedExponent,
                              c.bias),
            c.expected);
}

// The sign comes from the top chunk alone: {0xFFFFFFFF, 0} is 4294967295 even when signed, while
// all ones in both chunks is -1. The unsigned pair is 2^32 + 4294967295 = 8589934591. The scaled
// case is 8 * 0.5 * 2^-2 + 3 = 4. Test names may hold only letters, digits and underscores, and
// must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Cases, Multiword,
    ::testing::Values(
        MultiwordCase{"SignedLowChunkCompensated", {0xFFFFFFFFu, 0u}, 2, 1, 1, 0, 0, 4294967295.0},
        MultiwordCase{"Unsigned", {0xFFFFFFFFu, 1u}, 2, 0, 1, 0, 0, 8589934591.0},
        MultiwordCase{"SignedMinusOne", {0xFFFFFFFFu, 0xFFFFFFFFu}, 2, 1, 1, 0, 0, -1.0},
        MultiwordCase{"ThreeChunks", {5u, 0u, 1u}, 3, 0, 1, 0, 0, 18446744073709551616.0 + 5.0},
        MultiwordCase{"Scaled", {8u, 0u}, 2, 1, 0.5, -2, 3.0, 4.0}),
    [](const auto& info) { return std::string(info.param.name); });

// One converted element appended through a variable of the logged type.
struct ConvertCase {
  const char* name;
  DataTypeId originalType;
  // A double holds the values of the types up to 32 bits exactly, so one field serves each source
  // type.
  double source;  // stored in the source element as originalType
  DataTypeId loggedType;
  double fracSlope;
  int32_t fixedExponent;
  double bias;
  double expected;  // NaN: expect NaN
};

// Writes the value in the source type's own width at the start of out, which needs room for up to
// 8 bytes. The value must fit that type, because an out-of-range cast from double is undefined;
// the saturation cases therefore use a double source. An unlisted type writes nothing.
void StoreSource(DataTypeId type, double value, unsigned char* out) {
  switch (type) {
    case kTypeDouble: std::memcpy(out, &value, 8); break;
    case kTypeSingle: { const float f = static_cast<float>(value); std::memcpy(out, &f, 4); break; }
    case kTypeInt8: { const int8_t x = static_cast<int8_t>(value); std::memcpy(out, &x, 1); break; }
    case kTypeUint8:
    case kTypeBoolean: { const uint8_t x = static_cast<uint8_t>(value); std::memcpy(out, &x, 1); break; }
    case kTypeInt16: { const int16_t x = static_cast<int16_t>(value); std::memcpy(out, &x, 2); break; }
    case kTypeUint16: { const uint16_t x = static_cast<uint16_t>(value); std::memcpy(out, &x, 2); break; }
    case kTypeInt32: { const int32_t x = static_cast<int32_t>(value); std::memcpy(out, &x, 4); break; }
    case kTypeUint32: { const uint32_t x = static_cast<uint32_t>(value); std::memcpy(out, &x, 4); break; }
    default: break;
  }
}

// Widens the logged element to double without loss, so that one comparison serves each type. An
// unlisted type returns -12345, which matches no expected value and makes the case fail.
double LoadLogged(DataTypeId type, const void* p) {
  switch (type) {
    case kTypeDouble: return test::ElementAt<double>(p, 0);
    case kTypeSingle: return test::ElementAt<float>(p, 0);
    case kTypeInt8: return test::ElementAt<int8_t>(p, 0);
    case kTypeUint8:
    case kTypeBoolean: return test::ElementAt<uint8_t>(p, 0);
    case kTypeInt16: return test::ElementAt<int16_t>(p, 0);
    case kTypeUint16: return test::ElementAt<uint16_t>(p, 0);
    case kTypeInt32: return test::ElementAt<int32_t>(p, 0);
    case kTypeUint32: return test::ElementAt<uint32_t>(p, 0);
    default: return -12345;
  }
}

using ConvertTest = test::LogSetFixture;

class Conversion : public test::LogSetFixture, public ::testing::WithParamInterface<ConvertCase> {};

TEST_P(Conversion, LoggedValue) {
  const ConvertCase& c = GetParam();
  // The logged type comes before the original one. The three zeros are the multiword settings,
  // which these plain element types do not need.
  const DataConvert cv{1, c.loggedType, c.originalType, 0, 0, 0, c.fracSlope, c.fixedExponent, c.bias};
  const int32_t one = 1;
  LogVar* v = CreateLogVar(&info_, 0, 1, 1, &status_, "c", c.loggedType, &cv, 0, 0, 1, 1, &one, 0,
                           nullptr, nullptr, 0, 1, 1, 1);
  ASSERT_NE(v, nullptr);
  // Eight bytes hold the widest source type, and zeroing them keeps the bytes after a narrower
  // element defined.
  unsigned char source[8] = {};
  StoreSource(c.originalType, c.source, source);
  AppendLogVarRow(v, source, false);
  const double got = LoadLogged(c.loggedType, v->re);
  // NaN is unequal to itself, so it needs a check of its own.
  if (std::isnan(c.expected)) {
    EXPECT_TRUE(std::isnan(got)) << got;
  } else {
    EXPECT_EQ(got, c.expected);
  }
}

// Worked values: 1000 * 0.5 * 2^2 + 1 = 2001, -7 * 0.25 = -1.75, and a true boolean gives 1 * 2 *
// 2^1 + 0.5 = 4.5. Integer targets truncate toward zero, then clamp to their range: 300.7 becomes
// 255 in uint8, and 4294967296 becomes 4294967295 in uint32. NaN becomes 0 in an integer but 1 in
// a boolean, which only tests for nonzero.
INSTANTIATE_TEST_SUITE_P(
    Cases, Conversion,
    ::testing::Values(
        ConvertCase{"Int16ScaledToDouble", kTypeInt16, 1000, kTypeDouble, 0.5, 2, 1.0, 2001.0},
        ConvertCase{"Uint32ToDouble", kTypeUint32, 4000000000.0, kTypeDouble, 1, 0, 0, 4e9},
        ConvertCase{"Int8ToSingle", kTypeInt8, -7, kTypeSingle, 0.25, 0, 0, -1.75},
        ConvertCase{"SingleToUint16", kTypeSingle, 12.75, kTypeUint16, 1, 0, 0, 12},
        ConvertCase{"TruncatesTowardZero", kTypeDouble, -3.9, kTypeInt16, 1, 0, 0, -3},
        ConvertCase{"SaturatesInt32High", kTypeDouble, 1e10, kTypeInt32, 1, 0, 0, 2147483647.0},
        ConvertCase{"SaturatesInt32Low", kTypeDouble, -1e10, kTypeInt32, 1, 0, 0, -2147483648.0},
        ConvertCase{"SaturatesUint8", kTypeDouble, 300.7, kTypeUint8, 1, 0, 0, 255},
        ConvertCase{"NegativeToUnsignedIsZero", kTypeDouble, -5, kTypeUint32, 1, 0, 0, 0},
        ConvertCase{"SaturatesUint32", kTypeDouble, 4294967296.0, kTypeUint32, 1, 0, 0, 4294967295.0},
        ConvertCase{"NaNToIntegerIsZero", kTypeDouble, NAN, kTypeInt8, 1, 0, 0, 0},
        ConvertCase{"InfinityToInt16Saturates", kTypeDouble, INFINITY, kTypeInt16, 1, 0, 0, 32767},
        ConvertCase{"NaNToBooleanIsOne", kTypeDouble, NAN, kTypeBoolean, 1, 0, 0, 1},
        ConvertCase{"ZeroToBooleanIsZero", kTypeDouble, 0.0, kTypeBoolean, 1, 0, 0, 0},
        ConvertCase{"BooleanSourceScaled", kTypeBoolean, 1, kTypeDouble, 2, 1, 0.5, 4.5}),
    [](const auto& info) { return std::string(info.param.name); });

// The fill for a missing column is what a raw 0 converts to, 0 * 1 + 5 = 5, and not a stored 0.
// Column 0 is inside the current size of 1 and gives 10 + 5 = 15; the source value 20 is ignored.
TEST_F(ConvertTest, ColumnOutsideTheCurrentSizeGetsTheBias) {
  const DataConvert cv{1, kTypeInt32, kTypeInt16, 0, 0, 0, 1.0, 0, 5.0};
  const int32_t dims[] = {2};
  uint8_t now = 1;
  const void* cur[] = {&now};
  const int32_t curSize[] = {1};
  LogVar* v = CreateLogVar(&info_, 0, 1, 1, &status_, "b", kTypeInt32, &cv, 0, 0, 2, 1, dims, 2,
                           cur, curSize, 0, 1, 1, 1);
  ASSERT_NE(v, nullptr);
  const int16_t src[] = {10, 20};
  AppendLogVarRow(v, src, true);
  EXPECT_EQ(test::ElementAt<int32_t>(v->re, 0), 15);
  EXPECT_EQ(test::ElementAt<int32_t>(v->re, 1), 5);
}

// The exponent of 1 doubles each part. The parts are interleaved in the source, so 1 and 3 reach
// re as 2 and 6, while -2 and -4 reach im as -4 and -8.
TEST_F(ConvertTest, ComplexSourceConvertsBothParts) {
  const DataConvert cv{1, kTypeDouble, kTypeInt16, 0, 0, 0, 1.0, 1, 0.0};
  const int32_t dims[] = {2};
  LogVar* v = CreateLogVar(&info_, 0, 1, 1, &status_, "z", kTypeDouble, &cv, 1, 0, 2, 1, dims, 0,
                           nullptr, nullptr, 0, 1, 1, 1);
  ASSERT_NE(v, nullptr);
  const int16_t src[] = {1, -2, 3, -4};
  AppendLogVarRow(v, src, false);
  EXPECT_EQ(test::ElementAt<double>(v->re, 0), 2.0);
  EXPECT_EQ(test::ElementAt<double>(v->im, 0), -4.0);
  EXPECT_EQ(test::ElementAt<double>(v->re, 1), 6.0);
  EXPECT_EQ(test::ElementAt<double>(v->im, 1), -8.0);
}

TEST_F(ConvertTest, MultiwordSourceIsReadByChunks) {
  // The settings 32, 2, 1 are the chunk width in bits, the chunk count and the signedness, in the
  // order MultiwordToDouble takes them. The exponent -32 scales the upper chunk down to whole
  // units.
  const DataConvert cv{1, kTypeDouble, 99, 32, 2, 1, 1.0, -32, 0.0};
  const int32_t dims[] = {2};
  LogVar* v = CreateLogVar(&info_, 0, 1, 1, &status_, "m", kTypeDouble, &cv, 0, 0, 2, 1, dims, 0,
                           nullptr, nullptr, 0, 1, 1, 1);
  ASSERT_NE(v, nullptr);
  // An element spans two chunks, low one first, so the second element starts at src[2]. The first
  // is 3 * 2^32 + 2^31, which scales to 3.5.
  const uint32_t src[] = {0x80000000u, 3u, 0u, 0xFFFFFFFFu};  // 3.5 and -2^-32 * 2^32 = -1.0
  AppendLogVarRow(v, src, false);
  EXPECT_EQ(test::ElementAt<double>(v->re, 0), 3.5);
  EXPECT_EQ(test::ElementAt<double>(v->re, 1), -1.0);
}

// The element size of 1 limits the write although a double has 8 bytes. The 0xAB pattern would
// show any byte written beyond dst[0] at the checked positions.
TEST(StoreConvertedElement, NeverWritesPastTheDestination) {
  unsigned char dst[4];
  std::memset(dst, 0xAB, sizeof dst);
  StoreConvertedElement(1.0, kTypeDouble, dst, 1);  // logged type wider than the element
  EXPECT_EQ(dst[1], 0xAB);
  EXPECT_EQ(dst[3], 0xAB);
}

}  // namespace
}  // namespace kivra::internal
