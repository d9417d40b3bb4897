#include "command_line.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "host_signals.h"
#include "number_text.h"
#include "profiles.h"
#include "usage_error.h"

namespace kivra::host {

namespace {

std::string InputNameList() {
  std::string names;
  for (auto n : kInputNames) names += (names.empty() ? "" : ", ") + std::string(n);
  return names;
}

long long ParseEvery(const std::string& text) {
  long long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 1) {
    throw UsageError("--every must be a whole number of steps, 1 or more; got '" + text + "'");
  }
  return n;
}

double ParseDuration(const std::string& text) {
  const std::optional<double> d = ParseNumber(text);
  if (!d || !std::isfinite(*d) || !(*d > 0.0)) {
    throw UsageError("--duration must be a positive number of seconds; got '" + text + "'");
  }
  return *d;
}

std::pair<int, double> ParseSetting(const std::string& text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) {
    throw UsageError("--set expects NAME=VALUE; got '" + text + "'");
  }
  const std::string name = text.substr(0, eq);
  const int slot = FindInput(name);
  if (slot < 0) {
    throw UsageError("--set: unknown input '" + name + "'; inputs are " + InputNameList());
  }
  const std::optional<double> value = ParseNumber(std::string_view(text).substr(eq + 1));
  if (!value) {
    throw UsageError("--set " + name + ": '" + text.substr(eq + 1) + "' is not a number");
  }
  return {slot, *value};
}

Interpolation ParseInterpolation(const std::string& text) {
  if (text == "hold" || text == "zoh") return Interpolation::kHold;
  if (text == "linear") return Interpolation::kLinear;
  throw UsageError("--interp must be 'hold' or 'linear'; got '" + text + "'");
}

}  // namespace

const char* UsageText() {
  return "usage: kivra-host [options]\n"
         "  --cycle FILE.csv     drive cycle: time_s plus host inputs by name\n"
         "                       (power_kW, positive on discharge, may replace current1_A)\n"
         "  --profile NAME       built-in cycle: default, hppc or cc:RATE_A (default: default)\n"
         "  --interp hold|linear values between rows: held (default) or interpolated\n"
         "  --set NAME=VALUE     value of a host input the cycle does not give\n"
         "  --duration S         seconds to simulate (default: the end of the cycle)\n"
         "  --out DIR            directory for outputs.csv and KIVRA_Battery.mat (default: .)\n"
         "  --every N            write every N-th step to outputs.csv (default: 100)\n"
         "  --lib PATH           library to load (default: " 
#if defined(_WIN32)
         "KIVRA_Battery.dll"
#else
         "KIVRA_Battery.so"
#endif
         " beside the executable)\n"
         "  --params FILE.json   run with this cell and pack parameter set (through the\n"
         "                       instance API; without it the built-in set)\n"
         "  --write-params FILE  write the parameter set (--params, or the built-in one)\n"
         "                       to FILE and stop\n"
         "  --quiet              no progress bar\n"
         "  --help               this text\n";
}

HostOptions ParseCommandLine(int argc, char** argv) {
  HostOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    if (arg.rfind("--", 0) == 0) {
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        hasValue = true;
      }
    }
    auto take = [&]() -> std::string {
      if (hasValue) return value;
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
    } else if (arg == "--lib") {
      options.libraryPath = take();
    } else if (arg == "--params") {
      options.paramsPath = take();
    } else if (arg == "--write-params") {
      options.writeParamsPath = take();
    } else if (arg == "--cycle") {
      options.cyclePath = take();
    } else if (arg == "--profile") {
      options.profile = take();
    } else if (arg == "--interp") {
      options.interpolation = ParseInterpolation(take());
    } else if (arg == "--set") {
      options.settings.push_back(ParseSetting(take()));
    } else if (arg == "--duration") {
      options.duration = ParseDuration(take());
    } else if (arg == "--out") {
      options.outDir = take();
    } else if (arg == "--every") {
      options.every = ParseEvery(take());
    } else {
      throw UsageError("unknown option '" + std::string(argv[i]) + "'");
    }
  }
  if (!options.cyclePath.empty() && !options.profile.empty()) {
    throw UsageError("give either --cycle or --profile, not both");
  }
  if (options.cyclePath.empty() && options.profile.empty()) options.profile = "default";
  if (options.outDir.empty()) throw UsageError("--out needs a directory");
  if (!options.paramsPath.empty() && !options.libraryPath.empty()) {
    throw UsageError("--params runs the built-in instance API, not a loaded library: drop --lib");
  }
  return options;
}

}  // namespace kivra::host
