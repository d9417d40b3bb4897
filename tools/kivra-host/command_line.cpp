/*
 * Turns the argument list into a HostOptions and holds the help text. ParseCommandLine walks the
 * arguments once from left to right and hands values to small parsers, which throw UsageError with
 * a message naming the option when they refuse a text. Rules that involve two options wait until
 * the walk is over, so the order on the command line does not matter to them. The default profile
 * is also filled in at that point, once it is known that neither a cycle nor a protocol was given.
 */
#include "command_line.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "drive/name_suggestion.h"
#include "drive/input_error.h"
#include "drive/number_text.h"
#include "drive/option_values.h"
#include "drive/profiles.h"
#include "drive/signals.h"
#include "usage_error.h"

namespace kivra::internal::host {

namespace {

using drive::kInputNames;
using drive::kOutputNames;
using drive::ParseNumber;

// The separator goes in front of a name once the list holds something, so there is none at either
// end.
std::string NameList(const auto& names) {
  std::string list;
  for (auto n : names) list += (list.empty() ? "" : ", ") + std::string(n);
  return list;
}

// Gives an empty string when no name is close enough, so callers can append the result without a
// test.
std::string Suggestion(std::string_view name, const auto& names) {
  const std::string near =
      drive::ClosestName(name, std::vector<std::string_view>(names.begin(), names.end()));
  return near.empty() ? std::string() : "; did you mean '" + near + "'?";
}

long long ParseEvery(const std::string& text) {
  long long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars stops at the first character it cannot use, so the end must be the end of the text:
  // "10x" and "1e3" are refused, not read as 10 and 1. A number too large for long long is
  // reported through ec.
  if (ec != std::errc() || end != text.data() + text.size() || n < 1) {
    throw UsageError("--every must be a whole number of steps, 1 or more; got '" + text + "'");
  }
  return n;
}

// An interval of model time as a whole number of 0.001 s steps.
long long ParseOutputInterval(const std::string& text) {
  const std::optional<double> s = ParseNumber(text);
  const double steps = s ? SecondsToSteps(*s) : 0.0;
  // The count is turned back into seconds and must match the request to one part in 1e9, which
  // leaves room for 0.001 having no exact binary form. 0.25 s passes as 250 steps, while 0.0015 s
  // lies half a step from any whole count. The limits on steps also have to hold before the cast
  // to an integer below.
  if (!s || !std::isfinite(*s) || steps < 1.0 || steps > kMaxSteps ||
      std::fabs(steps * kStepSeconds - *s) > 1e-9 * *s) {
    throw UsageError("--output-interval must be a positive multiple of the 0.001 s step; got '" +
                     text + "'");
  }
  return static_cast<long long>(steps);
}

double ParseDuration(const std::string& text) {
  const std::optional<double> d = ParseNumber(text);
  // Infinity passes the test for a positive number, so it needs the separate finite check.
  if (!d || !std::isfinite(*d) || !(*d > 0.0)) {
    throw UsageError("--duration must be a positive number of seconds; got '" + text + "'");
  }
  return *d;
}

std::pair<int, double> ParseSetting(const std::string& text) {
  // Cuts at the first '='. The form --set=NAME=VALUE works too, because ParseCommandLine has by
  // then removed the option name with its own '='.
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) {
    throw UsageError("--set expects NAME=VALUE; got '" + text + "'");
  }
  const std::string name = text.substr(0, eq);
  const int slot = FindInput(name);
  if (slot < 0) {
    throw UsageError("--set: unknown input '" + name + "'" + Suggestion(name, kInputNames) +
                     "; inputs are " + NameList(kInputNames));
  }
  const std::optional<double> value = ParseNumber(std::string_view(text).substr(eq + 1));
  if (!value) {
    throw UsageError("--set " + name + ": '" + text.substr(eq + 1) + "' is not a number");
  }
  return {slot, *value};
}

// A named option value; a name the option does not know is a usage error.
template <typename Parse>
auto Named(Parse parse, const std::string& text, const char* option) {
  // Turns the InputError of the shared parsers into a UsageError with the same message, so a bad
  // name is reported like other bad options.
  try {
    return parse(text, option);
  } catch (const drive::InputError& e) {
    throw UsageError(e.what());
  }
}

void ParseFormat(const std::string& text, HostOptions& o) {
  if (text == "csv" || text == "mat" || text == "both") {
    // Each flag is cleared only by the other format's name: "csv" gives true and false, "both"
    // leaves the two set.
    o.writeCsv = text != "mat";
    o.writeMat = text != "csv";
    return;
  }
  throw UsageError("--format must be 'csv', 'mat' or 'both'; got '" + text + "'");
}

OutputSelection ParseOutputs(const std::string& text) {
  OutputSelection selection;
  std::size_t start = 0;
  // The test is <= so that the piece after a trailing comma is still looked up, as an empty name.
  // For "a,b" start goes 0, 2, 4 and the loop ends, as 4 is past the size of 3.
  while (start <= text.size()) {
    // Without a further comma find returns npos, the largest size_t, and min turns that into the
    // end of the text.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string name = text.substr(start, comma - start);
    start = comma + 1;
    if (name == "all") {
      const OutputSelection all = AllOutputs();
      selection.insert(selection.end(), all.begin(), all.end());
      continue;
    }
    const int slot = FindOutput(name);
    if (slot < 0) {
      throw UsageError("--outputs: unknown output '" + name + "'" +
                       Suggestion(name, drive::kOutputNames) + "; outputs are " +
                       NameList(drive::kOutputNames) + " (or all)");
    }
    // A plain search keeps the selection in the order given, which is the order in which the
    // outputs are recorded.
    for (int s : selection) {
      if (s == slot) throw UsageError("--outputs names '" + name + "' twice");
    }
    selection.push_back(slot);
  }
  return selection;
}

}  // namespace

// Adjacent literals join into one string, with the platform choosing the lines on the default
// library. The string is static, so the caller must not free it.
const char* UsageText() {
  return "usage: kivra-host [options]\n"
         "  --cycle FILE           drive cycle: time_s plus host inputs by name, cells\n"
         "                         separated by ',', ';' or tab (power_kW, positive on\n"
         "                         discharge, may replace current1_A)\n"
         "  --profile NAME         built-in cycle: default, hppc or cc:RATE (A) (default: default)\n"
         "  --protocol FILE|TEXT   test protocol (a file, or steps separated by ';') run on the\n"
         "                         engine this program carries; writes steps.csv as well\n"
         "  --interp hold|linear   values between rows: held (default) or interpolated\n"
         "  --delimiter ,|;|tab    cell separator of the cycle file (default: from its header)\n"
         "  --ignore-unknown-columns  skip cycle columns that are not inputs (with a warning)\n"
         "  --shift-time           move a cycle that does not start at 0 to start there\n"
         "  --set NAME=VALUE       value of a host input the cycle does not give\n"
         "  --power-limits clip|ignore  hold a power demand within the model's limits\n"
         "                         (default: clip)\n"
         "  --duration S           seconds to simulate (default: the end of the cycle)\n"
         "  --out DIR              directory for the result files (default: .)\n"
         "  --format csv|mat|both  outputs.csv, outputs.mat or both (default: both)\n"
         "  --every N              record every N-th step (default: 100)\n"
         "  --output-interval S    record every S seconds of model time instead\n"
         "  --outputs NAME,...     outputs to record, in this order (default: all)\n"
         "  --plot                 draw outputs.png at the end (needs Python with matplotlib)\n"
         "  --allow-nonfinite      exit 0 even when outputs were NaN or infinite\n"
         "  --lib PATH             library to load (default: "
#if defined(_WIN32)
         "KIVRA_Battery.dll beside the executable)\n"
#else
         "KIVRA_Battery.so beside the executable,\n"
         "                         or in ../lib/kivra of an installed tree)\n"
#endif
         "  --params FILE.json     run with this cell and pack parameter set (through the\n"
         "                         instance API; without it the built-in set)\n"
         "  --write-params FILE    write the parameter set (--params, or the built-in one)\n"
         "                         to FILE and stop\n"
         "  --quiet                no progress bar\n"
         "  --help                 this text\n"
         "exit status: 0 done, 1 library or file failure, 2 bad options or input,\n"
         "             3 outputs NaN or infinite, 130 interrupted\n";
}

// Expects the arguments without the program name, since the first one is already read as an
// option. When an option is repeated the last value counts, except for --set, which collects.
// --help does not end the walk, so a bad option beside it still throws.
HostOptions ParseCommandLine(const std::vector<std::string>& args) {
  HostOptions options;
  bool everyGiven = false, intervalGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool hasValue = false;
    if (arg.rfind("--", 0) == 0) {
      // Only the first '=' splits, so a value may contain more of them. hasValue is kept apart
      // from the value because --out= gives an empty one. Short options are not split.
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        hasValue = true;
      }
    }
    // A value that looks like an option means the value was left out
    // (--cycle --quiet); --cycle=--odd-name still passes one.
    auto take = [&]() -> std::string {
      if (hasValue) return value;
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      if (args[i + 1].rfind("--", 0) == 0) {
        throw UsageError(arg + " needs a value, but the next argument is the option '" +
                         args[i + 1] + "' (write " + arg + "=VALUE for a value that starts "
                         "with --)");
      }
      // Moves the loop's own index past the value, so a branch must call this just once. A single
      // dash is let through: --duration -5 gets as far as ParseDuration and is refused there.
      return args[++i];
    };
    auto noValue = [&]() {
      if (hasValue) throw UsageError(arg + " takes no value");
    };
    if (arg == "--help" || arg == "-h") {
      noValue();
      options.help = true;
    } else if (arg == "--quiet" || arg == "-q") {
      noValue();
      options.quiet = true;
    } else if (arg == "--plot") {
      noValue();
      options.plot = true;
    } else if (arg == "--allow-nonfinite") {
      noValue();
      options.allowNonFinite = true;
    } else if (arg == "--ignore-unknown-columns") {
      noValue();
      options.cycleFile.ignoreUnknownColumns = true;
    } else if (arg == "--shift-time") {
      noValue();
      options.cycleFile.shiftTime = true;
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
    } else if (arg == "--protocol") {
      options.protocol = take();
      // An empty protocol stands for "not given" in the checks after the loop, so an empty value
      // has to be caught here.
      if (options.protocol.empty()) throw UsageError("--protocol needs a file or protocol text");
    } else if (arg == "--interp") {
      options.interpolation = Named(drive::ParseInterpolation, take(), "--interp");
    } else if (arg == "--delimiter") {
      options.cycleFile.delimiter = Named(drive::ParseDelimiter, take(), "--delimiter");
    } else if (arg == "--set") {
      options.settings.push_back(ParseSetting(take()));
    } else if (arg == "--power-limits") {
      options.powerLimits = Named(drive::ParsePowerLimits, take(), "--power-limits");
    } else if (arg == "--duration") {
      options.duration = ParseDuration(take());
    } else if (arg == "--out") {
      options.outDir = take();
    } else if (arg == "--format") {
      ParseFormat(take(), options);
    } else if (arg == "--every") {
      options.every = ParseEvery(take());
      everyGiven = true;
    } else if (arg == "--output-interval") {
      // Shares its field with --every: 0.5 s is stored as 500 steps. The two flags remember which
      // option was used, as the field alone cannot tell.
      options.every = ParseOutputInterval(take());
      intervalGiven = true;
    } else if (arg == "--outputs") {
      options.outputs = ParseOutputs(take());
    } else {
      static const std::vector<std::string_view> known = {
          "--cycle", "--profile", "--protocol", "--interp", "--delimiter",
          "--ignore-unknown-columns", "--shift-time", "--set", "--power-limits", "--duration", "--out", "--format",
          "--every", "--output-interval", "--outputs", "--plot", "--allow-nonfinite", "--lib",
          "--quiet", "--help"};
      // The search uses the name without its "=value" part, while the message quotes the argument
      // as typed. The index still points at it, because take() was not called.
      const std::string near = drive::ClosestName(arg, known);
      throw UsageError("unknown option '" + args[i] + "'" +
                       (near.empty() ? std::string() : "; did you mean '" + near + "'?"));
    }
  }
  if (everyGiven && intervalGiven) {
    throw UsageError("give either --every or --output-interval, not both");
  }
  if (!options.cyclePath.empty() && !options.profile.empty()) {
    throw UsageError("give either --cycle or --profile, not both");
  }
  if (!options.protocol.empty()) {
    // Run steps bring their own cycles; the steps their own lengths.
    if (!options.cyclePath.empty() || !options.profile.empty()) {
      throw UsageError("give either --protocol or --cycle/--profile, not both (a protocol plays "
                       "cycles with Run FILE.csv steps)");
    }
    if (options.duration) {
      throw UsageError("--duration does not apply to --protocol: its steps give their lengths");
    }
    if (!options.libraryPath.empty()) {
      throw UsageError("--lib does not apply to --protocol: protocols run on the engine "
                       "kivra-host carries");
    }
  } else if (options.cyclePath.empty() && options.profile.empty()) {
    // Filled in only after the conflict checks; set earlier, it would look like a --profile given
    // beside --cycle or --protocol.
    options.profile = "default";
  }
  // Catches an empty value such as --out=, which take() passes on unchanged.
  if (options.outDir.empty()) throw UsageError("--out needs a directory");
  if (!options.paramsPath.empty() && !options.libraryPath.empty()) {
    throw UsageError("--params runs the built-in instance API, not a loaded library: drop --lib");
  }
  return options;
}

}  // namespace kivra::internal::host
