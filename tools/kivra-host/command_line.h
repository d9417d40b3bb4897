// The host's command line.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drive/cycle_file.h"
#include "drive/input_schedule.h"
#include "drive/power_demand.h"
#include "model/step_size.h"
#include "output_columns.h"

namespace kivra::internal::host {

struct HostOptions {
  std::string libraryPath;             // empty: the module beside the executable
  std::string paramsPath;              // --params: run with this parameter set (UTF-8)
  std::string writeParamsPath;         // --write-params: write the set and stop (UTF-8)
  std::string cyclePath;               // --cycle (UTF-8)
  std::string profile;                 // --profile; "default" when neither is given
  std::string protocol;                // --protocol: a file name or protocol text
  drive::Interpolation interpolation = drive::Interpolation::kHold;
  drive::CycleFileOptions cycleFile;   // --delimiter, --ignore-unknown-columns, --shift-time
  std::vector<std::pair<int, double>> settings;  // --set slot=value, in order
  std::optional<double> duration;      // --duration, seconds
  std::string outDir = ".";
  long long every = kDefaultRowInterval;  // --every, or --output-interval in steps
  bool writeCsv = true;                // --format
  bool writeMat = true;
  OutputSelection outputs = AllOutputs();
  drive::PowerLimits powerLimits = drive::PowerLimits::kClip;
  bool allowNonFinite = false;
  bool plot = false;
  bool quiet = false;
  bool help = false;
};

// args excludes the program name; UTF-8 on every platform. Throws
// UsageError on anything it does not accept.
HostOptions ParseCommandLine(const std::vector<std::string>& args);

const char* UsageText();

}  // namespace kivra::internal::host
