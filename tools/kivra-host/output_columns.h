// Which outputs go to the result files, in which order.
#pragma once

#include <vector>

namespace kivra::internal::host {

// Output slots; time_s always comes first and is not listed.
using OutputSelection = std::vector<int>;

// All 13 outputs in the model's order.
OutputSelection AllOutputs();

}  // namespace kivra::internal::host
