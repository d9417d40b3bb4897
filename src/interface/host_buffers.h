// The two exchange buffers between gt_sim_advance and the exchange block.
#pragma once

#include <cstdint>

namespace kivra {

inline constexpr int kHostBufferSize = 512;

extern double hostInputs[kHostBufferSize];
extern double hostOutputs[kHostBufferSize];

// vector[i] := hostInputs[i] for i < n (n is clipped to the buffer size).
void ReadHostInputs(double* vector, int32_t n);
// hostOutputs[i] := vector[i] for i < n (clipped likewise); returns n.
int32_t WriteHostOutputs(const double* vector, int32_t n);

}  // namespace kivra
