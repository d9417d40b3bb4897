#include "runtime/host_buffers.h"

#include <cstring>

#include "runtime/harness_block.h"
#include "model/battery_records.h"

namespace kivra::internal {

namespace {
int32_t ClipToBuffer(int32_t n) { return n > kHostBufferSize ? kHostBufferSize : n; }
size_t Bytes(int32_t n) { return static_cast<size_t>(n) * sizeof(double); }
}  // namespace

void ReadHostInputs(const ExchangeBuffers& buffers, double* vector, int32_t n) {
  n = ClipToBuffer(n);
  if (n == kInputCount) {
    // The exchange block's width, every evaluation: a copy of fixed size
    // compiles to a few vector moves (a variable-size copy to a string move,
    // slow to start).
    std::memcpy(vector, buffers.inputs, kInputCount * sizeof(double));
    return;
  }
  for (int32_t i = 0; i < n; ++i) vector[i] = buffers.inputs[i];
}

int32_t WriteHostOutputs(ExchangeBuffers& buffers, const double* vector, int32_t n) {
  const int32_t count = ClipToBuffer(n);
  if (count == kOutputCount) {
    std::memcpy(buffers.outputs, vector, kOutputCount * sizeof(double));
    return n;
  }
  for (int32_t i = 0; i < count; ++i) buffers.outputs[i] = vector[i];
  return n;
}

// The host's own counts (14 in, 13 out) take a copy of fixed size, which
// compiles to a few vector moves.
void CopyInputsIn(ExchangeBuffers& buffers, const double* inputs, int32_t count) {
  if (count == kInputCount) {
    std::memcpy(buffers.inputs, inputs, Bytes(kInputCount));
    return;
  }
  const int32_t n = ClipToBuffer(count);
  if (n > 0) std::memcpy(buffers.inputs, inputs, Bytes(n));
}

void CopyOutputsOut(const ExchangeBuffers& buffers, double* outputs, int32_t count) {
  if (count == kOutputCount) {
    std::memcpy(outputs, buffers.outputs, Bytes(kOutputCount));
    return;
  }
  if (count <= 0) return;
  const int32_t n = ClipToBuffer(count);
  std::memcpy(outputs, buffers.outputs, Bytes(n));
  // Slots beyond the exchange buffer have no value to return: 0.0, whose
  // bytes are all zero.
  if (count > n) std::memset(reinterpret_cast<unsigned char*>(outputs) + Bytes(n), 0, Bytes(count - n));
}

}  // namespace kivra::internal