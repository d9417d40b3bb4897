// The two exchange buffers between a host call and the exchange block.
#pragma once

#include <cstdint>

namespace kivra::internal {

inline constexpr int kHostBufferSize = 512;

struct ExchangeBuffers {
  double inputs[kHostBufferSize];
  double outputs[kHostBufferSize];
};

// vector[i] := inputs[i] for i < n (n is clipped to the buffer size).
void ReadHostInputs(const ExchangeBuffers& buffers, double* vector, int32_t n);
// outputs[i] := vector[i] for i < n (clipped likewise); returns n.
int32_t WriteHostOutputs(ExchangeBuffers& buffers, const double* vector, int32_t n);

// A host call's copies. Counts below 0 copy nothing; at most the buffer's
// size is read; output slots beyond the buffer are written as 0.0. The
// arrays are copied bytewise, so they need not be aligned.
void CopyInputsIn(ExchangeBuffers& buffers, const double* inputs, int32_t count);
void CopyOutputsOut(const ExchangeBuffers& buffers, double* outputs, int32_t count);

}  // namespace kivra::internal