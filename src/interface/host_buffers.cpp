#include "interface/host_buffers.h"

namespace kivra {

double hostInputs[kHostBufferSize];
double hostOutputs[kHostBufferSize];

namespace {
int32_t ClipToBuffer(int32_t n) { return n > kHostBufferSize ? kHostBufferSize : n; }
}  // namespace

void ReadHostInputs(double* vector, int32_t n) {
  n = ClipToBuffer(n);
  for (int32_t i = 0; i < n; ++i) vector[i] = hostInputs[i];
}

int32_t WriteHostOutputs(const double* vector, int32_t n) {
  const int32_t count = ClipToBuffer(n);
  for (int32_t i = 0; i < count; ++i) hostOutputs[i] = vector[i];
  return n;
}

}  // namespace kivra
