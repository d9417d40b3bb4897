#include <cstdio>

#include "logging/log_file_io.h"
#include "logging/log_finalize.h"
#include "logging/log_info.h"
#include "logging/log_memory.h"
#include "logging/log_message.h"
#include "logging/log_var.h"
#include "logging/logging.h"
#include "logging/logging_session.h"
#include "logging/mat_writer.h"
#include "logging/result_file.h"
#include "logging/struct_log_var.h"

namespace kivra::internal {
namespace {

// Writes every variable of the set after the header; false when an error
// occurred. wrote tells whether at least one variable reached the file.
bool WriteVariables(LogFile* file, const char* fileName, LogVarSet* set, const MessageSink& sink,
                    bool* wrote) {
  bool error = false;
  for (LogVar* v = set->logVarList; v != nullptr; v = v->next) {
    const char* failure = FinalizeLogVar(v);
    if (failure != nullptr) {
      LogPrint(sink, kMessageStderr, "*** Error writing %s due to: %s\n", fileName, failure);
      error = true;
      break;
    }
    if (v->nDataPoints > 0) {
      MatItem item{kMiMatrix, 0, static_cast<const MatrixData*>(v)};
      if (WriteMatElement(file, &item, MATRIX_ITEM, sink) != 0) {
        LogPrint(sink, kMessageStderr, "*** Error writing log variable %s to file %s", v->name,
                 fileName);
        error = true;
        break;
      }
      *wrote = true;
    }
  }
  FreeLogVarList(set->logVarList);
  set->logVarList = nullptr;

  for (StructLogVar* s = set->structLogVarList; s != nullptr; s = s->next) {
    if (s->logTime != 0) {
      const char* failure = FinalizeLogVar(static_cast<LogVar*>(s->time));
      if (failure != nullptr) {
        LogPrint(sink, kMessageStderr, "*** Error writing %s due to: %s\n", fileName, failure);
        error = true;
        break;
      }
    }
    for (LogVar* v = s->signals.values; v != nullptr; v = v->next) {
      const char* failure = FinalizeLogVar(v);
      if (failure != nullptr) {
        LogPrint(sink, kMessageStderr, "*** Error writing %s due to: %s\n", fileName, failure);
        error = true;
        break;
      }
    }
    MatItem item{kMiMatrix, 0, s};
    if (WriteMatElement(file, &item, STRUCT_LOG_VAR_ITEM, sink) != 0) {
      LogPrint(sink, kMessageStderr, "*** Error writing structure log variable %s to file %s",
               s->name, fileName);
      error = true;
      break;
    }
    *wrote = true;
  }
  return !error;
}

}  // namespace

bool LoggingStop(const char* fileName, LogInfo* logInfo) {
  if (logInfo == nullptr || logInfo->logVarSet == nullptr) return true;
  LogVarSet* set = logInfo->logVarSet;
  const MessageSink& sink = logInfo->sink;

  // The file is written beside its target under a temporary name and renamed
  // over it only once complete and synced: a failure or a kill on the way
  // leaves an earlier file of that name as it was.
  bool ok = false;
  PendingResult pending;
  if (!BeginResult(fileName, &pending)) {
    LogPrint(sink, kMessageStderr, "*** Error opening %s", fileName);
  } else if (WriteMatHeader(&pending.file) != 0) {
    LogPrint(sink, kMessageStderr, "*** Error writing to %s", fileName);
    AbandonResult(&pending);
  } else {
    bool wrote = false;
    ok = WriteVariables(&pending.file, fileName, set, sink, &wrote);
    if (!ok) {
      AbandonResult(&pending);
    } else if (!wrote) {
      // Nothing was logged: no file stands for this run.
      AbandonResult(&pending);
      LogFileRemove(fileName);
    } else {
      switch (CommitResult(&pending, fileName)) {
        case CommitOutcome::kDone:
          LogPrint(sink, kMessageStdout, "** created %s **\n\n", fileName);
          break;
        case CommitOutcome::kWriteFailed:
          LogPrint(sink, kMessageStderr, "*** Error writing to %s", fileName);
          ok = false;
          break;
        case CommitOutcome::kReplaceFailed:
          LogPrint(sink, kMessageStderr, "*** Error opening %s", fileName);
          ok = false;
          break;
      }
    }
  }

  EmptyLogVarSet(set);
  LogFree(set);
  logInfo->logVarSet = nullptr;
  return ok;
}

}  // namespace kivra::internal