// Structure log variables: a "time" member, a "signals" structure with one
// values variable and several descriptive matrices per signal, and an
// optional block name.
#pragma once

#include <cstdint>

#include "logging/log_info.h"
#include "logging/log_types.h"

namespace kivra::internal {

using FieldName = char[kNameSize];

extern const FieldName kTopLevelFieldNames[3];
extern const FieldName kVarDimsTitleFieldNames[6];   // table 1
extern const FieldName kVarDimsBlockFieldNames[7];   // table 2
extern const FieldName kFixedTitleFieldNames[5];     // table 3
extern const FieldName kFixedBlockFieldNames[6];     // table 4

struct SignalsStruct {
  int32_t numActiveFields;
  const FieldName* fieldNames;
  int32_t numSignals;
  LogVar* values;  // numSignals variables linked through next
  MatrixData* dimensions;
  MatrixData* labels;
  MatrixData* plotStyles;
  MatrixData* titles;
  MatrixData* blockNames;
  MatrixData* stateNames;
  MatrixData* crossMdlRef;
  uint8_t logValueDimensions;
  const uint8_t* isVarDims;  // borrowed from the SignalInfo
};

struct StructLogVar {
  char name[kNameSize];
  int32_t numActiveFields;
  uint8_t logTime;
  MatrixData* time;  // a LogVar when logTime is set, else an empty matrix
  SignalsStruct signals;
  MatrixData* blockName;
  StructLogVar* next;
};

StructLogVar* CreateStructLogVar(LogInfo* logInfo, double startTime, double finalTime,
                                 double stepSize, const char** errorStatus, const char* name,
                                 uint8_t logTime, int32_t maxRows, int32_t decimation,
                                 double sampleTime, const SignalInfo* signalInfo,
                                 const char* blockName);

const char* CreateSignalsStruct(LogInfo* logInfo, double startTime, double finalTime,
                                double stepSize, const char** errorStatus,
                                StructLogVar* structLogVar, int32_t maxRows, int32_t decimation,
                                double sampleTime, const SignalInfo* signalInfo);

void FreeStructLogVarList(StructLogVar* first);

// Number of names in one of the field-name tables (0 for null).
int32_t FieldNameCount(const FieldName* table);

// The k-th values member of a structure (k counted from 0), or null.
LogVar* SignalValuesAt(const SignalsStruct& signals, int32_t k);

}  // namespace kivra::internal