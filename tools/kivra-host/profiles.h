// Drive cycles built into the host, chosen with --profile NAME.
#pragma once

#include <string>
#include <string_view>

#include "cycle.h"

namespace kivra::host {

// Names accepted by BuiltInProfile, for the usage text.
inline constexpr std::string_view kProfileNames = "default, hppc, cc:RATE_A";

// Throws UsageError for an unknown name.
Cycle BuiltInProfile(std::string_view name);

}  // namespace kivra::host
