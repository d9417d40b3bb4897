// The host's command line.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "input_schedule.h"

namespace kivra::host {

struct HostOptions {
  std::string libraryPath;             // empty: the module beside the executable
  std::string paramsPath;              // --params: run with this parameter set
  std::string writeParamsPath;         // --write-params: write the set and stop
  std::string cyclePath;               // --cycle
  std::string profile;                 // --profile; "default" when neither is given
  Interpolation interpolation = Interpolation::kHold;
  std::vector<std::pair<int, double>> settings;  // --set slot=value, in order
  std::optional<double> duration;      // --duration, seconds
  std::string outDir = ".";
  long long every = 100;
  bool quiet = false;
  bool help = false;
};

// Throws UsageError on anything it does not accept.
HostOptions ParseCommandLine(int argc, char** argv);

const char* UsageText();

}  // namespace kivra::host
