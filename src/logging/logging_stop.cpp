#include <cstdio>

#include "logging/log_finalize.h"
#include "logging/log_info.h"
#include "logging/log_memory.h"
#include "logging/log_var.h"
#include "logging/logging.h"
#include "logging/logging_session.h"
#include "logging/mat_writer.h"
#include "logging/struct_log_var.h"

namespace kivra {
namespace {

// Writes every variable of the set after the header; false when an error
// occurred. wrote tells whether at least one variable reached the file.
bool WriteVariables(FILE* file, const char* fileName, LogVarSet* set, bool* wrote) {
  bool error = false;
  for (LogVar* v = set->logVarList; v != nullptr; v = v->next) {
    const char* failure = FinalizeLogVar(v);
    if (failure != nullptr) {
      std::fprintf(stderr, "*** Error writing %s due to: %s\n", fileName, failure);
      error = true;
      break;
    }
    if (v->nDataPoints > 0) {
      MatItem item{kMiMatrix, 0, static_cast<const MatrixData*>(v)};
      if (WriteMatElement(file, &item, MATRIX_ITEM) != 0) {
        std::fprintf(stderr, "*** Error writing log variable %s to file %s", v->name, fileName);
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
        std::fprintf(stderr, "*** Error writing %s due to: %s\n", fileName, failure);
        error = true;
        break;
      }
    }
    for (LogVar* v = s->signals.values; v != nullptr; v = v->next) {
      const char* failure = FinalizeLogVar(v);
      if (failure != nullptr) {
        std::fprintf(stderr, "*** Error writing %s due to: %s\n", fileName, failure);
        error = true;
        break;
      }
    }
    MatItem item{kMiMatrix, 0, s};
    if (WriteMatElement(file, &item, STRUCT_LOG_VAR_ITEM) != 0) {
      std::fprintf(stderr, "*** Error writing structure log variable %s to file %s", s->name,
                   fileName);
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

  bool ok = false;
  FILE* file = std::fopen(fileName, "w+b");
  if (file == nullptr) {
    std::fprintf(stderr, "*** Error opening %s", fileName);
  } else if (WriteMatHeader(file) != 0) {
    std::fprintf(stderr, "*** Error writing to %s", fileName);
    std::fclose(file);
    std::remove(fileName);
  } else {
    bool wrote = false;
    ok = WriteVariables(file, fileName, set, &wrote);
    // Buffered data reaches the file only on close; a failed close lost it.
    if (std::fclose(file) != 0) ok = false;
    if (!wrote || !ok) {
      std::remove(fileName);
    } else {
      std::printf("** created %s **\n\n", fileName);
    }
  }

  EmptyLogVarSet(set);
  LogFree(set);
  logInfo->logVarSet = nullptr;
  return ok;
}

}  // namespace kivra
