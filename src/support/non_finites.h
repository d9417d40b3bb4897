// Process-wide non-finite constants used where values are converted or logged.
#pragma once

#include <cstddef>

namespace kivra::internal {

extern const double infDouble;
extern const double minusInfDouble;
extern const double nanDouble;
extern const float infSingle;
extern const float minusInfSingle;
extern const float nanSingle;

// The six constants are set before any code runs; kept for the
// registration sequence. realSize (the width of a real in bytes) is unused.
void InitNonFinites(size_t realSize);

}  // namespace kivra::internal