// Process-wide run state of the entry points.
#pragma once

#include <cstdint>

namespace kivra {

struct SimModel;

struct RunStatus {
  int32_t inStep;
  const char* loggingError;
};

extern RunStatus runStatus;
// The model of the run; null until the first successful initialization.
extern SimModel* currentModel;
extern int32_t hostInputCount;
extern int32_t hostOutputCount;

}  // namespace kivra
