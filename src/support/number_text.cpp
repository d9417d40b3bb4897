/*
 * Spells out the non-finite values itself, so a NaN's sign or payload never shows, and leaves
 * finite ones to std::to_chars.
 */
#include "support/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace kivra::internal::support {

namespace {

char* Copy(char* out, const char* text) {
  const std::size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return out + n;
}

}  // namespace

char* FormatNumber(char* out, double value) {
  if (std::isnan(value)) return Copy(out, "nan");
  if (std::isinf(value)) return Copy(out, value > 0 ? "inf" : "-inf");
  // The longest results, such as -2.2250738585072014e-308, take 24 characters, so 32 suffice.
  return std::to_chars(out, out + kMaxNumberText, value).ptr;
}

std::string NumberText(double value) {
  char text[kMaxNumberText];
  return std::string(text, FormatNumber(text, value));
}

}  // namespace kivra::internal::support
