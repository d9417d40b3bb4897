// Placeholder until the logging engine lands: logs nothing, writes nothing.
#include "logging/logging.h"

namespace kivra {

struct LogInfo {
  void* logVarSet;
};

namespace {
LogInfo modelLogInfo;
}

LogInfo& ModelLogInfo() { return modelLogInfo; }
void SetupLogInfo(LogInfo& logInfo) { logInfo = LogInfo{}; }
const char* LoggingStart(LogInfo*, double, double, const char**) { return nullptr; }
const char* LoggingUpdate(LogInfo*, const double*) { return nullptr; }
void LoggingStop(const char*, LogInfo*) {}
void LoggingDiscard(LogInfo*) {}

}  // namespace kivra
