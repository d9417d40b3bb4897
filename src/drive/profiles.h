// Drive cycles built in: default, hppc, cc:RATE.
#pragma once

#include <string_view>

#include "drive/cycle.h"

namespace kivra::internal::drive {

// Names accepted by BuiltInProfile, for usage texts.
inline constexpr std::string_view kProfileNames = "default, hppc, cc:RATE (RATE in A)";

struct Profile {
  MemoryCycle cycle;
  CycleFacts facts;  // source "profile NAME", presets, the default length
};

// Throws InputError for an unknown name.
Profile BuiltInProfile(std::string_view name);

}  // namespace kivra::internal::drive
