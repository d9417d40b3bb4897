// One run of the library from the host's options; returns the exit status.
#pragma once

#include "command_line.h"

namespace kivra::internal::host {

inline constexpr int kExitOk = 0;
inline constexpr int kExitLibraryFailure = 1;  // also: a result file could not be written
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNonFinite = 3;
inline constexpr int kExitInterrupted = 130;

// Bad options or input throw UsageError or drive::InputError before the
// library is loaded.
int RunHost(const HostOptions& options);

}  // namespace kivra::internal::host
