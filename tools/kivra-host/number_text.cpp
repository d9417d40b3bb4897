/*
 * Converts between text and doubles with from_chars and to_chars, which ignore the locale, and
 * handles separately the cases where those differ from strtod and printf.
 */
#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace kivra::host {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char* Copy(char* out, const char* text) {
  const std::size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return out + n;
}

}  // namespace

std::optional<double> ParseNumber(std::string_view text) {
  std::string_view s = Trim(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    // The sign is taken off here because from_chars does not accept a leading plus.
    s.remove_prefix(1);
  }
  // A second sign is not a number.
  if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The number must reach the end of the trimmed text, so "12 V" is refused.
  if (end != s.data() + s.size()) return std::nullopt;
  // Out-of-range magnitudes read as the nearest double would with strtod.
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves value unchanged when out of range, so the exponent's sign decides: 1e-400
    // becomes 0 and 1e400 infinity.
    const std::size_t e = s.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
    value = tiny ? 0.0 : HUGE_VAL;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

char* FormatNumber(char* out, double value) {
  if (std::isnan(value)) return Copy(out, "nan");
  if (std::isinf(value)) return Copy(out, value > 0 ? "inf" : "-inf");
  // No terminator is written; the caller ends the text at the returned pointer.
  return std::to_chars(out, out + kMaxNumberText, value, std::chars_format::general, 17).ptr;
}

}  // namespace kivra::host
