// The summary a run ends with.
#pragma once

#include <string>
#include <vector>

#include "drive/run_metrics.h"

namespace kivra::internal::host {

// What became of each result file, for the summary.
struct FileReport {
  std::string path;
  bool written = false;
  std::string detail;  // rows written, or why not
};

struct RunFacts {
  long long stepsPlanned = 0;
  long long steps = 0;
  double wallSeconds = 0.0;
  bool interrupted = false;
  std::vector<FileReport> files;
};

// Prints the summary on standard output.
void PrintSummary(const RunFacts& facts, const drive::RunMetrics& metrics);

}  // namespace kivra::internal::host
