/*
 * Turns option text into an enum value or a character by exact comparison, so "Hold" or " tab" is
 * refused. Each parser tries its accepted spellings in turn and falls through to the shared
 * Refuse, which throws.
 */
#include "drive/option_values.h"

#include <string>

#include "drive/input_error.h"

namespace kivra::internal::drive {

namespace {

// Being [[noreturn]], it lets the parsers end without a return value after the call.
[[noreturn]] void Refuse(std::string_view option, const char* valid, std::string_view text) {
  throw InputError(std::string(option) + " must be " + valid + "; got '" + std::string(text) +
                   "'");
}

}  // namespace

Interpolation ParseInterpolation(std::string_view text, std::string_view option) {
  if (text == "hold" || text == "zoh") return Interpolation::kHold;
  if (text == "linear") return Interpolation::kLinear;
  Refuse(option, "'hold' or 'linear'", text);
}

PowerLimits ParsePowerLimits(std::string_view text, std::string_view option) {
  if (text == "clip") return PowerLimits::kClip;
  if (text == "ignore") return PowerLimits::kIgnore;
  Refuse(option, "'clip' or 'ignore'", text);
}

char ParseDelimiter(std::string_view text, std::string_view option) {
  if (text == "," || text == "comma") return ',';
  if (text == ";" || text == "semicolon") return ';';
  // The last spelling is a backslash followed by t, as a shell passes an unexpanded "\t".
  if (text == "\t" || text == "tab" || text == "\\t") return '\t';
  Refuse(option, "',', ';' or 'tab'", text);
}

}  // namespace kivra::internal::drive
