#include "model/variables.h"

#include <cstring>

#include "model/battery_records.h"

namespace kivra {

static_assert(kInputVariableCount == kHostInputCount);
static_assert(kOutputVariableCount == kHostOutputCount);
static_assert(kStateVariableCount == kStateCount);
static_assert(sizeof(BatterySignals) ==
              (kHostInputCount + kSignalVariableCount) * sizeof(double));

int32_t FindInput(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < kInputVariableCount; ++i) {
    if (std::strcmp(kInputVariables[i].name, name) == 0) return i;
  }
  return -1;
}

}  // namespace kivra
