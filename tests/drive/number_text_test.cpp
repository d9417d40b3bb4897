// Numbers as cycle files and result files carry them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <limits>
#include <string>

#include "drive/number_text.h"

namespace kivra::internal::drive {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct ParseCase {
  std::string text;
  std::optional<double> value;  // nullopt: refused
};

std::string Zeros(int n) { return std::string(static_cast<std::size_t>(n), '0'); }

TEST(ParseNumber, ReadsCellsAsStrtodWouldWhateverTheirLength) {
  const ParseCase cases[] = {
      {"0.1", 0.1},
      {" -2.5e3\t", -2500.0},
      {"+7", 7.0},
      {"-0", -0.0},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"4.9e-324", 4.9406564584124654e-324},
      // 1 and 400 zeros, times 10^-1: 1e399.
      {"1" + Zeros(400) + "e-1", kInf},
      {"-1" + Zeros(400) + "e-1", -kInf},
      // 0. and 400 zeros then 1, times 10^5: 1e-396.
      {"0." + Zeros(400) + "1e+5", 0.0},
      {"-0." + Zeros(400) + "1e+5", -0.0},
      // Long but in range: 1 and 300 zeros, times 10^-300 is 1.
      {"1" + Zeros(300) + "e-300", 1.0},
      {"0." + Zeros(300) + "1e+301", 1.0},
      {"1e99999999999999999999", kInf},
      {"inf", kInf},
      {"-Infinity", -kInf},
      {"", std::nullopt},
      {"1,5", std::nullopt},
      {"--1", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {"2 3", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const std::optional<double> got = ParseNumber(c.text);
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (!got) continue;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(*c.value))
        << *got;
    // The C library's own reading of the same text.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*got),
              std::bit_cast<std::uint64_t>(std::strtod(c.text.c_str(), nullptr)));
  }
  EXPECT_TRUE(std::isnan(*ParseNumber("nan")));
}

}  // namespace
}  // namespace kivra::internal::drive
