// Entry points of the logging engine used by the rest of the library.
#pragma once

namespace kivra::internal {

struct LogInfo;

// Fills the logging configuration record with the model's fixed settings.
void SetupLogInfo(LogInfo& logInfo);

const char* LoggingStart(LogInfo* logInfo, double finalTime, double stepSize,
                         const char** errorStatus);
const char* LoggingUpdate(LogInfo* logInfo, const double* time);
// Writes the logged variables to fileName and releases them. False when the
// file could not be created or written (the messages say why); true also when
// there was nothing to write.
bool LoggingStop(const char* fileName, LogInfo* logInfo);

// Releases whatever a previous run left logged without writing a file
// (a new initialization that was not preceded by a terminate).
void LoggingDiscard(LogInfo* logInfo);

}  // namespace kivra::internal