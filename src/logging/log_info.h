// The logging configuration, the description of logged signal groups and
// the set of variables a run logs.
#pragma once

#include <cstdint>

#include "logging/log_message.h"
#include "logging/log_types.h"

namespace kivra::internal {

struct StructLogVar;

enum : int32_t {
  kFormatMatrix = 0,
  kFormatStruct = 1,
  kFormatStructWithTime = 2,
};

// A group of signals. Tables have one entry per signal unless noted; dims,
// currSigDims and currSigDimsSize hold the entries of all signals one after
// the other.
struct SignalInfo {
  int32_t numSignals;
  const int32_t* widths;
  const int32_t* numDims;  // null: 1 each
  const int32_t* dims;
  const uint8_t* isVarDims;
  const void* const* currSigDims;
  const int32_t* currSigDimsSize;
  const DataTypeId* dataTypes;  // null: double
  const int32_t* complexSignals;
  const int32_t* frameData;
  const char* const* labels;
  const char* titles;  // all titles, one after the other
  const int32_t* titleLengths;
  const int32_t* plotStyles;  // one per element of every signal
  const char* const* blockNames;
  const char* const* stateNames;
  const uint8_t* crossMdlRef;
  const DataConvert* dataConverts;
};

// The variables of one run. The two lists own the variables; the other
// members only refer to them. stateVar, outputVars and finalStateVar are
// LogVar* in the matrix format and StructLogVar* in the structure formats.
struct LogVarSet {
  LogVar* timeVar;
  void* stateVar;
  int32_t numOutputVars;
  void** outputVars;
  void* finalStateVar;
  LogVar* logVarList;
  StructLogVar* structLogVarList;
};

struct LogInfo {
  LogVarSet* logVarSet;
  const void* const* statePtrs;   // per state signal: its values of the current step
  const void* const* outputPtrs;  // sources of the output rows; null entries are not logged
  int32_t format;
  int32_t maxRows;     // 0: no row limit
  int32_t decimation;  // log one call in this many
  const char* namePrefix;
  const char* timeName;  // "" for none, likewise the other names
  const char* stateName;
  const char* finalStateName;
  const char* outputNames;  // separated by single commas
  const SignalInfo* stateSignalInfo;
  const SignalInfo* outputSignalInfo;  // one per created output variable
  MessageSink sink;  // every message of the engine about this configuration's run
};

}  // namespace kivra::internal