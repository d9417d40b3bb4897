// Preparing a log variable for writing: time order, column-major layout and
// trimming of unused rows.
#pragma once

#include "logging/log_types.h"

namespace kivra::internal {

constexpr const char* kUnableToOpenDataFile = "unable to open data file\n";

// Runs once per variable, right before it is written; null on success.
const char* FinalizeLogVar(LogVar* logVar);

}  // namespace kivra::internal