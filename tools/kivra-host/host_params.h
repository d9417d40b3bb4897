// Parameter sets on the host's command line: --params runs the model with a
// set from a file through the library's instance API (the eleven exports
// always use the built-in set); --write-params writes a set to a file.
#pragma once

#include "command_line.h"
#include "drive/run_metrics.h"
#include "kivra/kivra.h"
#include "library_api.h"

namespace kivra::internal::host {

// Reads the --params file; throws UsageError naming the key path when it is
// not a valid set. Does nothing without --params.
void LoadParams(const HostOptions& options);

// Whether --params gave a set.
bool HaveParams();
// The set --params gave, or null for the built-in one.
const kivra_params* LoadedParams();

// The charge counter's limit of the set the run uses (the built-in one
// without --params).
drive::ChargeLimitRule ChargeLimit();

// Writes the loaded set (or the built-in one) to the --write-params file;
// returns the exit status.
int WriteParams(const HostOptions& options);

// Entry points in the shape of the exports, backed by one instance of the
// instance API that runs with the loaded set and writes KIVRA_Battery.mat
// into the working directory.
void UseInstanceApi(LibraryApi& api);

}  // namespace kivra::internal::host
