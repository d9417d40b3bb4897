/*
 * Defines the process-wide run state, which starts zeroed and null.
 */
#include "interface/run_status.h"

namespace kivra {

RunStatus runStatus;
SimModel* currentModel = nullptr;
int32_t hostInputCount = 0;
int32_t hostOutputCount = 0;

}  // namespace kivra
