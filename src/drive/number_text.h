// Reading numbers from cycle files and options, whatever the C locale
// (support/number_text.h writes them).
#pragma once

#include <optional>
#include <string_view>

namespace kivra::internal::drive {

// Parses a whole cell: optional blanks, an optional sign, a decimal or
// exponent number, "nan" or "inf"/"infinity" (any case), optional blanks.
// Magnitudes beyond the double range read as strtod reads them: too large
// gives +-inf, too small +-0, whatever the number of digits.
std::optional<double> ParseNumber(std::string_view text);

}  // namespace kivra::internal::drive
