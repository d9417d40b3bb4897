// "Did you mean" for names that are close to a known one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivra::internal::drive {

// The known name closest to name (case-insensitive edit distance, with
// swapped neighbours counting as one edit), or "" when none is close enough
// to be a likely slip.
std::string ClosestName(std::string_view name, const std::vector<std::string_view>& known);

}  // namespace kivra::internal::drive
