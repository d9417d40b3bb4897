// A result file is written under a temporary name in its target's directory
// and put in place by one rename once it is complete and on the disk, so the
// target holds its old contents or the complete new ones, whatever happens
// in between (a failed write, a full disk, a killed process).
#pragma once

#include "logging/log_file_io.h"

namespace kivra::internal {

struct PendingResult {
  LogFile file;    // the temporary file, open for writing
  char* tempPath;  // its name (from LogMalloc)
};

// Creates the temporary file exclusively beside target. False when target
// cannot be replaced (a directory, or a file this process may not write) or
// no temporary file could be created; nothing is left behind then.
bool BeginResult(const char* target, PendingResult* pending);

enum class CommitOutcome {
  kDone,
  kWriteFailed,    // the data could not be flushed, synced or closed
  kReplaceFailed,  // the complete file could not be renamed over target
};

// Syncs and closes the temporary file and renames it over target. On any
// failure only the temporary file is removed; target stays as it was.
CommitOutcome CommitResult(PendingResult* pending, const char* target);

// Closes and removes the temporary file; target stays as it was.
void AbandonResult(PendingResult* pending);

}  // namespace kivra::internal