#include "interface/host_buffers.h"

#include <cstring>

#include "interface/harness_block.h"

namespace kivra {

double hostInputs[kHostBufferSize];
double hostOutputs[kHostBufferSize];

namespace {
int32_t ClipToBuffer(int32_t n) { return n > kHostBufferSize ? kHostBufferSize : n; }
}  // namespace

void ReadHostInputs(double* vector, int32_t n) {
  n = ClipToBuffer(n);
  if (n == kHarnessFromHostWidth) {
    // The exchange block's width, every evaluation: a copy of fixed size
    // compiles to a few vector moves (a variable-size copy to a string move,
    // slow to start).
    std::memcpy(vector, hostInputs, kHarnessFromHostWidth * sizeof(double));
    return;
  }
  for (int32_t i = 0; i < n; ++i) vector[i] = hostInputs[i];
}

int32_t WriteHostOutputs(const double* vector, int32_t n) {
  const int32_t count = ClipToBuffer(n);
  if (count == kHarnessToHostWidth) {
    std::memcpy(hostOutputs, vector, kHarnessToHostWidth * sizeof(double));
    return n;
  }
  for (int32_t i = 0; i < count; ++i) hostOutputs[i] = vector[i];
  return n;
}

}  // namespace kivra
