// Process-wide non-finite constants used where values are converted or logged.
#pragma once

#include <cstddef>

namespace kivra {

extern double infDouble;
extern double minusInfDouble;
extern double nanDouble;
extern float infSingle;
extern float minusInfSingle;
extern float nanSingle;

// Sets the six constants; realSize (the width of a real in bytes) is unused.
void InitNonFinites(size_t realSize);

}  // namespace kivra
