#include "drive/number_text.h"

#include <charconv>
#include <limits>

namespace kivra::internal::drive {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// For a well-formed decimal number out of the double range: whether it is
// too large (rather than too small). The magnitude is 0.d1d2... x 10^E with
// d1 the first nonzero digit; E > 0 means at least 1, which cannot underflow,
// and E <= 0 means below 1, which cannot overflow.
bool Overflows(std::string_view s) {
  std::size_t i = 0;
  long long scale = 0;  // E without the written exponent
  bool seenNonzero = false;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    if (s[i] != '0') seenNonzero = true;
    if (seenNonzero) ++scale;
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && IsDigit(s[i]); ++i) {
      if (s[i] != '0') seenNonzero = true;
      if (!seenNonzero) --scale;
    }
  }
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Saturates far beyond any digit count a line can hold.
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      if (exponent < 1000000000000LL) exponent = exponent * 10 + (s[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return scale + exponent > 0;
}

}  // namespace

std::optional<double> ParseNumber(std::string_view text) {
  std::string_view s = Trim(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // A second sign is not a number.
  if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    value = Overflows(s) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace kivra::internal::drive
