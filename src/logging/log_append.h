// Appending rows to log variables.
#pragma once

#include <cstdint>

#include "logging/log_types.h"

namespace kivra::internal {

// Appends frameSize rows from data (nCols source elements per row; for frame
// data column-major: frame row i of column c is element frameSize*c + i).
// isVarDims only takes effect for a variable with a value-dimensions buffer.
void AppendLogVarRow(LogVar* logVar, const void* data, bool isVarDims);

// Appends one row made of numSignals signals laid side by side.
void AppendConcatRow(LogVar* logVar, const void* const* signals, const int32_t* widths,
                     int32_t numSignals);

}  // namespace kivra::internal