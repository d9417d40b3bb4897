// Locale-independent conversions between doubles and text.
#pragma once

#include <optional>
#include <string_view>

namespace kivra::drive {

// Parses a whole cell: optional blanks, an optional sign, a decimal or
// exponent number, "nan" or "inf"/"infinity" (any case), optional blanks.
// Magnitudes beyond the double range read as strtod reads them: too large
// gives +-inf, too small +-0, whatever the number of digits.
std::optional<double> ParseNumber(std::string_view text);

// Longest text FormatNumber writes.
inline constexpr int kMaxNumberText = 32;

// Writes the shortest text that reads back to exactly this double ("0.1",
// "25.6", "1e-05"), with "nan", "inf" and "-inf" for the non-finite values;
// returns the end.
char* FormatNumber(char* out, double value);

}  // namespace kivra::drive
