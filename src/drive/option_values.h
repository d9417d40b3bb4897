// Option values that every door takes by name (the host's command line, the
// Python package): one parser each, so that all doors accept the same names.
// A name that is not known throws InputError naming the option, the valid
// names and what was given.
#pragma once

#include <string_view>

#include "drive/input_schedule.h"
#include "drive/power_demand.h"

namespace kivra::internal::drive {

// "hold" (also "zoh") or "linear".
Interpolation ParseInterpolation(std::string_view text, std::string_view option);
// "clip" or "ignore".
PowerLimits ParsePowerLimits(std::string_view text, std::string_view option);
// The cell separator of a cycle file: ',' or "comma", ';' or "semicolon",
// a tab, "tab" or "\t".
char ParseDelimiter(std::string_view text, std::string_view option);

}  // namespace kivra::internal::drive
