/*
 * Builds a log when a run starts, appends one row per step to its variables, and releases them.
 * LoggingStart attaches a fresh set to logInfo, creates the time and state variables, then leaves
 * the outputs to StartOutputLogging. LoggingUpdate feeds whatever those two created, choosing the
 * matrix or the structure path by logInfo->format, which must therefore stay the same for the
 * whole run. The attached set is the state they share: without one, LoggingUpdate and
 * LoggingDiscard do nothing. LoggingStart replaces the pointer to the set without looking at it,
 * so an earlier set has to be released first.
 */
#include <cstdio>
#include <cstring>

#include "logging/log_append.h"
#include "logging/log_info.h"
#include "logging/log_memory.h"
#include "logging/log_var.h"
#include "logging/logging.h"
#include "logging/logging_session.h"
#include "logging/struct_log_var.h"

namespace kivra::internal {
namespace {

constexpr double kStartTime = 0.0;

bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

void PrintStartFailure(const LogInfo* logInfo) {
  LogPrint(logInfo->sink, kMessageStderr, "*** Errors occurred when starting data logging.\n");
}

// Columns and dimensions of a matrix-format variable fed from a signal group.
struct MatrixShape {
  int32_t nCols;
  int32_t nDims;
  const int32_t* dims;
  int32_t flatDims[1];
  DataTypeId dataType;
  int32_t complex;
  const DataConvert* convert;
};

// With allSignals the group becomes one row of columns: widths 2 and 3 give nCols 5. Otherwise
// only the first signal counts. The whole matrix takes its data type and complexity from signal 0,
// whatever the later signals have.
MatrixShape ShapeOfGroup(const SignalInfo& si, bool allSignals) {
  MatrixShape shape{};
  if (allSignals) {
    for (int32_t k = 0; k < si.numSignals; ++k) shape.nCols += si.widths[k];
  } else {
    shape.nCols = si.widths[0];
  }
  // A lone signal keeps its own dimensions. Several signals side by side have no common shape, so
  // they are described as one flat dimension holding the column total.
  if (!allSignals || si.numSignals == 1) {
    shape.nDims = si.numDims != nullptr ? si.numDims[0] : 1;
    shape.dims = si.dims;
  } else {
    shape.nDims = 1;
    shape.flatDims[0] = shape.nCols;
    // Null tells CreateMatrixVar to use flatDims. A pointer to flatDims kept inside the struct
    // would still refer to the old object after the struct is copied.
    shape.dims = nullptr;
  }
  shape.dataType = si.dataTypes != nullptr ? si.dataTypes[0] : kTypeDouble;
  shape.complex = si.complexSignals != nullptr ? si.complexSignals[0] : 0;
  shape.convert = si.dataConverts;
  return shape;
}

// The dims pointer is resolved here, where shape is held by reference and flatDims has its final
// address. The step size is passed a second time as the sample time.
LogVar* CreateMatrixVar(LogInfo* logInfo, double finalTime, double stepSize,
                        const char** errorStatus, const char* name, MatrixShape& shape,
                        int32_t maxRows) {
  const int32_t* dims = shape.dims != nullptr ? shape.dims : shape.flatDims;
  return CreateLogVar(logInfo, kStartTime, finalTime, stepSize, errorStatus, name,
                      shape.dataType, shape.convert, shape.complex, 0, shape.nCols, shape.nDims,
                      dims, 0, nullptr, nullptr, maxRows, logInfo->decimation, stepSize, 1);
}

// Anything other than the matrix format counts as a structure format, with or without time. The
// answer also decides whether the void pointers in the set are cast to LogVar or to StructLogVar,
// so creation and update must agree on it.
bool IsStructFormat(const LogInfo* logInfo) { return logInfo->format != kFormatMatrix; }

void AppendStructTime(StructLogVar* v, const double* time) {
  if (v->logTime != 0) AppendLogVarRow(static_cast<LogVar*>(v->time), time, false);
}

// Appends one pointer per signal, variable-size where the signal is.
void AppendStructSignals(StructLogVar* v, const void* const* ptrs) {
  const SignalsStruct& s = v->signals;
  LogVar* value = s.values;
  // Signals and value variables are walked in step, and the walk ends at the shorter of the two. A
  // null isVarDims means that no signal has a variable size.
  for (int32_t k = 0; k < s.numSignals && value != nullptr; ++k, value = value->next) {
    const bool varDims = s.isVarDims != nullptr && s.isVarDims[k] != 0;
    AppendLogVarRow(value, ptrs[k], varDims);
  }
}

}  // namespace

void SetupLogInfo(LogInfo& logInfo) {
  // Clearing the whole record also drops the signal descriptions, source pointers and any attached
  // set. Call this before those are filled in and while no set is attached, or the set can no
  // longer be reached for release.
  logInfo = LogInfo{};
  logInfo.format = kFormatMatrix;
  logInfo.maxRows = 1000;
  logInfo.decimation = 1;
  logInfo.namePrefix = "rt_";
  logInfo.timeName = "tout";
  logInfo.stateName = "";
  logInfo.finalStateName = "";
  logInfo.outputNames = "";
}

// Single variables such as timeVar and stateVar are not freed by name, because they are released
// through the two lists. For outputVars only the pointer array is freed here. The final reset
// clears the pointers, so LoggingUpdate finds nothing to append to after a failed start.
void EmptyLogVarSet(LogVarSet* set) {
  FreeLogVarList(set->logVarList);
  FreeStructLogVarList(set->structLogVarList);
  LogFree(set->outputVars);
  *set = LogVarSet{};
}

// Returns null on success, otherwise the error text, which is also left in *errorStatus when the
// caller supplied one.
const char* LoggingStart(LogInfo* logInfo, double finalTime, double stepSize,
                         const char** errorStatus) {
  const char* localStatus = nullptr;
  // Pointing at a local when the caller passes null lets the code below read and write
  // *errorStatus without further checks.
  if (errorStatus == nullptr) errorStatus = &localStatus;
  *errorStatus = nullptr;

  // A message already set by a creation function is kept, and the memory error is only the
  // fallback. The emptied set stays attached to logInfo, so LoggingDiscard or LoggingStop still
  // has to free the record itself.
  auto fail = [&]() -> const char* {
    PrintStartFailure(logInfo);
    if (*errorStatus == nullptr) *errorStatus = kMemoryAllocationError;
    if (logInfo->logVarSet != nullptr) EmptyLogVarSet(logInfo->logVarSet);
    return *errorStatus;
  };

  logInfo->logVarSet = static_cast<LogVarSet*>(LogCalloc(1, sizeof(LogVarSet)));
  if (logInfo->logVarSet == nullptr) {
    *errorStatus = kMemoryAllocationError;
    return fail();
  }
  LogVarSet* set = logInfo->logVarSet;

  if (!IsEmpty(logInfo->timeName)) {
    const int32_t one = 1;
    // The time vector is a real double variable with one column and one dimension, whatever the
    // chosen format.
    set->timeVar = CreateLogVar(logInfo, kStartTime, finalTime, stepSize, errorStatus,
                                logInfo->timeName, kTypeDouble, nullptr, 0, 0, 1, 1, &one, 0,
                                nullptr, nullptr, logInfo->maxRows, logInfo->decimation,
                                stepSize, 1);
    if (set->timeVar == nullptr) return fail();
  }

  const bool logStates = !IsEmpty(logInfo->stateName);
  const bool logFinalStates = !IsEmpty(logInfo->finalStateName);
  if ((logStates || logFinalStates) && logInfo->stateSignalInfo != nullptr) {
    const SignalInfo& si = *logInfo->stateSignalInfo;
    if (!IsStructFormat(logInfo)) {
      // The state history and the final state share this shape, in which the columns of all state
      // signals stand side by side.
      MatrixShape shape = ShapeOfGroup(si, true);
      if (logStates) {
        set->stateVar = CreateMatrixVar(logInfo, finalTime, stepSize, errorStatus,
                                        logInfo->stateName, shape, logInfo->maxRows);
        if (set->stateVar == nullptr) return fail();
      }
      if (logFinalStates) {
        // The final state is appended to on each update just like the history. What sets it apart
        // is the row limit of 1 in place of logInfo->maxRows.
        set->finalStateVar = CreateMatrixVar(logInfo, finalTime, stepSize, errorStatus,
                                             logInfo->finalStateName, shape, 1);
        if (set->finalStateVar == nullptr) return fail();
      }
    } else {
      const uint8_t logTime = logInfo->format == kFormatStructWithTime ? 1 : 0;
      if (logStates) {
        set->stateVar = CreateStructLogVar(logInfo, kStartTime, finalTime, stepSize, errorStatus,
                                           logInfo->stateName, logTime, logInfo->maxRows,
                                           logInfo->decimation, stepSize, &si, nullptr);
        if (set->stateVar == nullptr) return fail();
      }
      if (logFinalStates) {
        set->finalStateVar = CreateStructLogVar(logInfo, kStartTime, finalTime, stepSize,
                                                errorStatus, logInfo->finalStateName, logTime, 1,
                                                logInfo->decimation, stepSize, &si, nullptr);
        if (set->finalStateVar == nullptr) return fail();
      }
    }
  }

  // On failure StartOutputLogging has already emptied the set. The second emptying in fail then
  // works on the cleared record, not on freed pointers.
  const char* outputError = StartOutputLogging(logInfo, kStartTime, finalTime, stepSize, errorStatus);
  if (outputError != nullptr) {
    *errorStatus = outputError;
    return fail();
  }
  return nullptr;
}

const char* StartOutputLogging(LogInfo* logInfo, double startTime, double finalTime,
                               double stepSize, const char** errorStatus) {
  const char* localStatus = nullptr;
  if (errorStatus == nullptr) errorStatus = &localStatus;
  *errorStatus = nullptr;
  const char* names = logInfo->outputNames;
  if (IsEmpty(names)) return nullptr;
  LogVarSet* set = logInfo->logVarSet;

  auto fail = [&]() -> const char* {
    PrintStartFailure(logInfo);
    if (*errorStatus == nullptr) *errorStatus = kMemoryAllocationError;
    EmptyLogVarSet(set);
    return *errorStatus;
  };

  int32_t nNames = 1;
  // One more than the number of commas, which is an upper bound on the names found below. For
  // "a,,b" this gives 3, while the walk yields "a" and ",b", because a comma in first position is
  // taken as part of the name. Slots left over at the end get no variable, which is why the update
  // functions test for null.
  for (const char* c = names; *c != '\0'; ++c) nNames += *c == ',' ? 1 : 0;
  set->numOutputVars = nNames;
  set->outputVars = static_cast<void**>(LogCalloc(static_cast<size_t>(nNames), sizeof(void*)));
  if (set->outputVars == nullptr) return fail();

  const char* cur = names;
  int32_t created = 0;
  for (int32_t i = 0; i < nNames; ++i) {
    // The name ends at the next comma after its first character.
    const char* end = cur[0] != '\0' ? std::strchr(cur + 1, ',') : nullptr;
    const size_t length = end != nullptr ? static_cast<size_t>(end - cur) : std::strlen(cur);
    char name[kNameSize];
    // Longer names are cut to kNameSize - 1 characters, leaving room for the terminator.
    const size_t kept = length < kNameSize - 1 ? length : kNameSize - 1;
    std::memcpy(name, cur, kept);
    name[kept] = '\0';

    // With several names, one whose source pointer is null gets no variable. A single name gets
    // its variable even without a source, since it covers the whole signal group.
    const bool source = logInfo->outputPtrs != nullptr && logInfo->outputPtrs[i] != nullptr;
    if (nNames == 1 || source) {
      // Descriptions are taken by the count of variables created, not by the position of the name.
      // With sources {p, null, q}, the third name uses outputSignalInfo[1] and lands in
      // outputVars[1].
      const SignalInfo* si = logInfo->outputSignalInfo != nullptr
                                 ? &logInfo->outputSignalInfo[nNames == 1 ? 0 : created]
                                 : nullptr;
      void* var = nullptr;
      if (si == nullptr) {
        // Without a description there is nothing to size the variable from.
        return fail();
      }
      if (!IsStructFormat(logInfo)) {
        MatrixShape shape = ShapeOfGroup(*si, nNames == 1);
        var = CreateMatrixVar(logInfo, finalTime, stepSize, errorStatus, name, shape,
                              logInfo->maxRows);
      } else {
        var = CreateStructLogVar(logInfo, startTime, finalTime, stepSize, errorStatus, name,
                                 logInfo->format == kFormatStructWithTime ? 1 : 0,
                                 logInfo->maxRows, logInfo->decimation, stepSize, si, nullptr);
      }
      if (var == nullptr) return fail();
      set->outputVars[created] = var;
      created = created + 1;
    }
    if (end == nullptr) break;
    cur = end + 1;
  }
  return nullptr;
}

namespace {

// The variables after the time vector, matrix format.
[[gnu::noinline]] void UpdateMatrixVars(LogInfo* logInfo, LogVarSet* set) {
  const void* const* outputPtrs = logInfo->outputPtrs;
  const SignalInfo* si = logInfo->stateSignalInfo;
  if (si != nullptr) {
    if (set->stateVar != nullptr) {
      // The state signals live behind separate pointers, while the variable has one run of
      // columns, so the widths are passed along with the pointers.
      AppendConcatRow(static_cast<LogVar*>(set->stateVar), logInfo->statePtrs, si->widths,
                      si->numSignals);
    }
    if (set->finalStateVar != nullptr) {
      AppendConcatRow(static_cast<LogVar*>(set->finalStateVar), logInfo->statePtrs, si->widths,
                      si->numSignals);
    }
  }
  if (set->outputVars != nullptr && outputPtrs != nullptr) {
    // j counts the non-null sources and so repeats the packing done by StartOutputLogging. Which
    // entries of outputPtrs are null must not change after the start, or rows would go to the
    // wrong variables.
    int32_t j = 0;
    for (int32_t i = 0; i < set->numOutputVars; ++i) {
      if (outputPtrs[i] == nullptr) continue;
      auto* var = static_cast<LogVar*>(set->outputVars[j]);
      if (var != nullptr) AppendLogVarRow(var, outputPtrs[i], false);
      j = j + 1;
    }
  }
}

// The variables after the time vector, structure formats.
[[gnu::noinline]] void UpdateStructVars(LogInfo* logInfo, LogVarSet* set, const double* time) {
  const void* const* outputPtrs = logInfo->outputPtrs;
  if (set->stateVar != nullptr) {
    auto* v = static_cast<StructLogVar*>(set->stateVar);
    AppendStructTime(v, time);
    AppendStructSignals(v, logInfo->statePtrs);
  }
  if (set->outputVars != nullptr && outputPtrs != nullptr) {
    int32_t next = 0;
    // The position is kept between calls, so sources {null, p, q} give p and then q. A non-null
    // entry must remain whenever this is called.
    auto nextSource = [&]() -> const void* {
      while (outputPtrs[next] == nullptr) ++next;
      return outputPtrs[next++];
    };
    // A single output variable holds the whole group, so its values take successive sources. With
    // several variables, each one takes one source for its first value.
    if (set->numOutputVars == 1) {
      auto* v = static_cast<StructLogVar*>(set->outputVars[0]);
      if (v != nullptr) {
        AppendStructTime(v, time);
        const SignalsStruct& s = v->signals;
        LogVar* value = s.values;
        for (int32_t k = 0; k < s.numSignals && value != nullptr; ++k, value = value->next) {
          const void* src = nextSource();
          AppendLogVarRow(value, src, s.isVarDims != nullptr && s.isVarDims[k] != 0);
        }
      }
    } else {
      for (int32_t i = 0; i < set->numOutputVars; ++i) {
        auto* v = static_cast<StructLogVar*>(set->outputVars[i]);
        // Variables are packed from the front, so the first empty slot ends the list.
        if (v == nullptr) break;
        AppendStructTime(v, time);
        const void* src = nextSource();
        if (v->signals.values != nullptr) {
          AppendLogVarRow(v->signals.values, src,
                          v->signals.isVarDims != nullptr && v->signals.isVarDims[0] != 0);
        }
      }
    }
  }
  if (set->finalStateVar != nullptr) {
    auto* v = static_cast<StructLogVar*>(set->finalStateVar);
    AppendStructTime(v, time);
    AppendStructSignals(v, logInfo->statePtrs);
  }
}

}  // namespace

// Called every step: the time vector, the one variable this model logs, is
// appended here; everything else is out of line.
const char* LoggingUpdate(LogInfo* logInfo, const double* time) {
  // A missing set is not an error: logging is simply off and null, meaning no error, is returned.
  LogVarSet* set = logInfo != nullptr ? logInfo->logVarSet : nullptr;
  if (set == nullptr) return nullptr;
  if (set->timeVar != nullptr) AppendLogVarRow(set->timeVar, time, false);
  if (!IsStructFormat(logInfo)) {
    if (logInfo->stateSignalInfo != nullptr ||
        (set->outputVars != nullptr && logInfo->outputPtrs != nullptr)) {
      UpdateMatrixVars(logInfo, set);
    }
    return nullptr;
  }
  UpdateStructVars(logInfo, set, time);
  return nullptr;
}

void LoggingDiscard(LogInfo* logInfo) {
  if (logInfo == nullptr || logInfo->logVarSet == nullptr) return;
  EmptyLogVarSet(logInfo->logVarSet);
  // EmptyLogVarSet frees only the contents, so the record goes separately. Clearing the pointer
  // makes a repeated discard harmless and stops later updates.
  LogFree(logInfo->logVarSet);
  logInfo->logVarSet = nullptr;
}

}  // namespace kivra::internal
