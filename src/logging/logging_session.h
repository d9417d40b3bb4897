// Second stage of starting the log: the output variables.
#pragma once

#include "logging/log_info.h"

namespace kivra::internal {

const char* StartOutputLogging(LogInfo* logInfo, double startTime, double finalTime,
                               double stepSize, const char** errorStatus);

// Releases both lists and leaves the set empty, still attached to logInfo.
void EmptyLogVarSet(LogVarSet* set);

}  // namespace kivra::internal