// Numbers as every text file and message of ours writes them.
#pragma once

#include <string>

namespace kivra::internal::support {

// Longest text FormatNumber writes.
inline constexpr int kMaxNumberText = 32;

// Writes the shortest text that reads back to exactly this double ("0.1",
// "25.6", "1e-05", "-0"), whatever the C locale, with "nan", "inf" and
// "-inf" for the non-finite values; returns the end. out holds at least
// kMaxNumberText chars.
char* FormatNumber(char* out, double value);

// FormatNumber as a string.
std::string NumberText(double value);

}  // namespace kivra::internal::support
