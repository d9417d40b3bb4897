// Locale-independent conversions between doubles and text.
#pragma once

#include <optional>
#include <string_view>

namespace kivra::host {

// Parses a whole cell: optional blanks, an optional sign, a decimal or
// exponent number, "nan" or "inf"/"infinity" (any case), optional blanks.
std::optional<double> ParseNumber(std::string_view text);

// Longest text FormatNumber writes.
inline constexpr int kMaxNumberText = 32;

// Writes the value as "%.17g" in the C locale would (17 significant digits,
// so it reads back exactly), with
// "nan", "inf" and "-inf" for the non-finite values; returns the end.
char* FormatNumber(char* out, double value);

}  // namespace kivra::host
