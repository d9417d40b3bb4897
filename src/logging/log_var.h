// Creating, growing, naming and releasing log variables.
#pragma once

#include <cstdint>

#include "logging/log_info.h"
#include "logging/log_types.h"

namespace kivra::internal {

constexpr const char* kMemoryAllocationError = "Memory allocation error";

// logValueDimensions: 0 none, 1 an empty value-dimensions buffer, 2 one with
// a data buffer fed from currSigDims / currSigDimsSize.
LogVar* CreateLogVar(LogInfo* logInfo, double startTime, double finalTime, double stepSize,
                     const char** errorStatus, const char* varName, DataTypeId dataType,
                     const DataConvert* convert, int32_t complex, int32_t frameData,
                     int32_t nCols, int32_t nDims, const int32_t* dims,
                     int32_t logValueDimensions, const void* const* currSigDims,
                     const int32_t* currSigDimsSize, int32_t maxRows, int32_t decimation,
                     double sampleTime, int32_t addToList);

// Adds kGrowRows rows; ends the process with status 1 when memory runs out.
void GrowLogVar(LogVar* logVar, bool growValueDims);

void FreeLogVarList(LogVar* first);

void BuildLogVarName(const LogInfo* logInfo, const char* varName, char* name);

// Copies at most 63 characters of text into a 64-character name field.
void CopyName(char* name, const char* text);

// Releases a matrix's separately allocated dims, if it has one.
void FreeMatrixDims(MatrixData* matrix);

}  // namespace kivra::internal