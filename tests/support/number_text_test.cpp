// Number text: the shortest form that reads back exactly, whatever the C
// locale.
#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "support/number_text.h"

namespace kivra::internal::support {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
  double value;
  const char* text;
};

const Case kCases[] = {
    {0.1, "0.1"},
    {25.6, "25.6"},
    {4.4, "4.4"},
    {3583.273, "3583.273"},
    {0.1 + 0.2, "0.30000000000000004"},
    {1372.0, "1372"},
    {-0.0, "-0"},
    {1e-05, "1e-05"},
    {1e15, "1e+15"},
    {1e16, "1e+16"},
    {123456789012345.0, "123456789012345"},
    {9007199254740993.0, "9007199254740992"},  // 2^53 + 1 is not a double
    {1.2345678901234568e+17, "123456789012345680"},  // shorter than with exponent
    {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
    {std::numeric_limits<double>::denorm_min(), "5e-324"},
    {1e-310, "1e-310"},
    {-2.5e-320, "-2.5e-320"},
    {kInf, "inf"},
    {-kInf, "-inf"},
    {std::numeric_limits<double>::quiet_NaN(), "nan"},
    {-std::numeric_limits<double>::quiet_NaN(), "nan"},
};

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// Significant digits of a decimal text: without sign, point, exponent and
// leading or trailing zeros.
int SignificantDigits(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c == 'e' || c == 'E') break;
    if (c >= '0' && c <= '9' && !(c == '0' && digits.empty())) digits += c;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits.empty() ? 1 : static_cast<int>(digits.size());
}

// The shortest text with an exponent that reads back to v, found by trying
// every precision with the C library.
std::string ShortestWithExponent(double v) {
  char text[64];
  for (int p = 1; p <= 17; ++p) {
    std::snprintf(text, sizeof text, "%.*e", p - 1, v);
    if (std::strtod(text, nullptr) == v) break;
  }
  return text;
}

void ExpectTable() {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NumberText(c.value), c.text);
    char buf[kMaxNumberText];
    EXPECT_EQ(std::string(buf, FormatNumber(buf, c.value)), c.text);
  }
}

TEST(NumberText, WritesTheShortestTextOfTheTable) { ExpectTable(); }

TEST(NumberText, ReadsBackExactlyAndIsShortestForAnyDouble) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    const double v = std::bit_cast<double>(random());
    if (!std::isfinite(v)) continue;
    const std::string text = NumberText(v);
    ASSERT_LE(text.size(), static_cast<std::size_t>(kMaxNumberText));
    ASSERT_EQ(Bits(std::strtod(text.c_str(), nullptr)), Bits(v)) << text;
    // Never longer than the shortest form with an exponent, and with as
    // few digits when it takes that form.
    const std::string scientific = ShortestWithExponent(v);
    ASSERT_LE(text.size(), scientific.size()) << text << " " << scientific;
    if (text.find('e') != std::string::npos) {
      ASSERT_EQ(SignificantDigits(text), SignificantDigits(scientific)) << text;
    }
  }
}

// Under a locale whose decimal separator is a comma (the C library's
// printf then writes "0,1"), the text is the same.
TEST(NumberText, IsTheSameUnderALocaleWithADecimalComma) {
  setenv("LOCPATH", KIVRA_COMMA_LOCALES, 1);
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"};
  const char* active = nullptr;
  for (const char* name : names) {
    if ((active = std::setlocale(LC_ALL, name)) != nullptr) break;
  }
  if (active == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.1f", 0.5);
  ASSERT_STREQ(printed, "0,5") << active;
  ExpectTable();
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace kivra::internal::support
