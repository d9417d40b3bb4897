/*
 * Carries one simulation from parsed options to an exit status. Prepare settles the paths, input
 * source, constants and step count; RunHost then binds either the shared library or the instance
 * API to the same three calls and lets the cycle driver step the model, while callbacks record
 * rows and show progress. The host's own result files are completed before terminate is called,
 * because the library may end the process there. For that case pendingReport holds what an exit
 * handler needs to print the summary.
 */
#include "host_run.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "console_platform.h"
#include "drive/cycle_driver.h"
#include "drive/cycle_file.h"
#include "drive/profiles.h"
#include "dynamic_library.h"
#include "host_params.h"
#include "library_api.h"
#include "output_csv.h"
#include "output_mat.h"
#include "plot_launcher.h"
#include "progress_bar.h"
#include "result_file.h"
#include "run_report.h"
#include "run_checks.h"
#include "support/number_text.h"
#include "usage_error.h"

namespace kivra::internal::host {

namespace {

namespace fs = std::filesystem;
using drive::kInputNames;

// ApiInitialize in host_params.cpp gives its result file the same name. If the two differed, a run
// with --params would be reported as having written no library result.
constexpr const char* kLibraryResult = "KIVRA_Battery.mat";
// Calls after which a very long run reports its expected wall time.
constexpr long long kRateSampleCalls = 1 << 18;

struct PreparedRun {
  std::unique_ptr<drive::CycleFile> file;
  std::optional<drive::Profile> profile;
  drive::RowSource* source = nullptr;
  drive::CycleFacts facts;
  std::array<double, kInputCount> constants{};
  long long steps = 0;
  fs::path libraryPath;
  fs::path outDir;
  std::string durationWarning;
};

// The module beside the executable (a build tree), else where an installed
// tree keeps it relative to bin/.
fs::path DefaultLibraryPath() {
  const fs::path dir = ExecutableDirectory();
  if (dir.empty()) {
    // Never a module from the current directory that the user did not name.
    throw UsageError(std::string("cannot tell where kivra-host lives to find ") +
                     kDefaultLibraryName + " beside it; name it with --lib");
  }
  const fs::path beside = dir / kDefaultLibraryName;
  const fs::path installed = dir / fs::path(KIVRA_INSTALLED_MODULE_DIR) / kDefaultLibraryName;
  std::error_code ec;
  // The installed place is chosen only when the module is absent beside the executable and present
  // there. When neither exists, the path beside the executable is returned, and the load error
  // then names it.
  if (!fs::exists(beside, ec) && fs::exists(installed, ec)) return installed.lexically_normal();
  return beside;
}

// Everything that can be wrong with the options or the input, found before
// the library is loaded.
PreparedRun Prepare(const HostOptions& options) {
  PreparedRun run;
  // Paths are made absolute here because RunHost later changes the working directory, after which
  // a relative path would point elsewhere.
  run.libraryPath = fs::absolute(options.libraryPath.empty() ? DefaultLibraryPath()
                                                             : PathFromUtf8(options.libraryPath));
  if (!options.cyclePath.empty()) {
    run.file = std::make_unique<drive::CycleFile>(fs::absolute(PathFromUtf8(options.cyclePath)),
                                                  options.cyclePath, options.cycleFile);
    run.facts = run.file->Scan();
    run.source = run.file.get();
  } else {
    run.profile.emplace(drive::BuiltInProfile(options.profile));
    run.facts = run.profile->facts;
    run.source = &run.profile->cycle;
  }
  const auto& columns = run.source->columns();

  // Constants are laid down in three layers: the defaults, the presets of the cycle, then --set in
  // command-line order. With two settings for one slot the later one wins.
  run.constants = drive::kInputDefaults;
  for (int slot = 0; slot < kInputCount; ++slot) {
    if (run.facts.presets[slot]) run.constants[slot] = *run.facts.presets[slot];
  }
  for (const auto& [slot, value] : options.settings) {
    // An input that the cycle already supplies in a column cannot also be set as a constant, so
    // neither value silently overrides the other.
    if (const int c = run.facts.ColumnForSlot(columns, slot); c >= 0) {
      throw UsageError("--set " + std::string(kInputNames[slot]) + ": " + run.facts.source +
                       " already gives it in column " + columns[c].name);
    }
    run.constants[slot] = value;
  }

  const double duration = options.duration ? *options.duration : run.facts.endTime;
  // The negated comparison also refuses NaN, which a test for duration <= 0 would let through.
  if (!(duration > 0.0)) {
    throw UsageError(run.facts.source + " ends at " + support::NumberText(duration) +
                     " s; give the run's length with --duration");
  }
  // The count stays a double until both limits are checked, since converting an out-of-range
  // double to an integer is undefined.
  const double steps = SecondsToSteps(duration);
  if (steps < 1.0) throw UsageError("--duration is shorter than one step of 0.001 s");
  if (steps > kMaxSteps) throw UsageError("--duration is too long");
  run.steps = static_cast<long long>(steps);
  run.durationWarning = DurationWarning(duration, run.facts);
  if (options.writeMat) {
    // outputs.mat is gathered in memory and written at the end.
    const double rows = static_cast<double>(run.steps / options.every + 2);
    // The added 1 makes room for the time, which is stored along with the selected outputs.
    if (rows > static_cast<double>(MatRowLimit(options.outputs.size() + 1))) {
      throw UsageError(MatTooLargeText(rows, options.outputs.size() + 1));
    }
  }

  run.outDir = fs::absolute(PathFromUtf8(options.outDir));
  std::error_code ec;
  fs::create_directories(run.outDir, ec);
  // The directory test also covers a path that exists as something else, for which ec may be
  // clear.
  if (ec || !fs::is_directory(run.outDir)) {
    throw UsageError("cannot create output directory '" + options.outDir + "'" +
                     (ec ? ": " + ec.message() : std::string()));
  }
  RemoveStaleTemporaries(run.outDir, {"outputs.csv", "outputs.mat", "outputs.png", kLibraryResult});

  // Warnings wait until the checks above have passed, so options refused there produce just their
  // error.
  if (run.file) {
    for (const std::string& w : run.file->warnings()) Warn(w);
  }
  for (const std::string& w : CapacityWarnings(run.facts, columns, run.constants, LoadedParams())) Warn(w);
  if (!run.durationWarning.empty()) Warn(run.durationWarning);
  return run;
}

}  // namespace

void PrintSummary(const RunFacts& facts, const drive::RunMetrics& metrics) {
  const double simulated = StepsToSeconds(facts.steps);
  std::printf("\nkivra-host summary%s\n", facts.interrupted ? " (interrupted)" : "");
  std::printf("  %-24s%lld of %lld (%g s each)\n", "steps", facts.steps, facts.stepsPlanned,
              kStepSeconds);
  std::printf("  %-24s%.3f s\n", "simulated time", simulated);
  std::printf("  %-24s%.3f s\n", "wall time", facts.wallSeconds);
  // A wall time of zero would divide by zero, so both rates are left out then. As an example, 100
  // s simulated in 2 s gives a real-time factor of 50.
  if (facts.wallSeconds > 0.0) {
    std::printf("  %-24s%.4g\n", "steps per second",
                static_cast<double>(facts.steps) / facts.wallSeconds);
    std::printf("  %-24s%.4g\n", "real-time factor", simulated / facts.wallSeconds);
  }
  std::fputs(metrics.Text().c_str(), stdout);
  // The flags print each label beside its first file only, so further files line up under it. If
  // firstWritten is still true after the first loop, no file was written and the summary says so.
  bool firstWritten = true, firstFailed = true;
  for (const FileReport& f : facts.files) {
    if (!f.written) continue;
    std::printf("  %-24s%s (%s)\n", firstWritten ? "written" : "", f.path.c_str(), f.detail.c_str());
    firstWritten = false;
  }
  if (firstWritten) std::printf("  %-24snothing\n", "written");
  for (const FileReport& f : facts.files) {
    if (f.written) continue;
    std::printf("  %-24s%s: %s\n", firstFailed ? "not written" : "", f.path.c_str(),
                f.detail.c_str());
    firstFailed = false;
  }
  std::fflush(stdout);
}

namespace {

// If the library ends the process inside gt_sim_terminate, the figures of
// the run are still reported.
struct PendingReport {
  // Also serves as the switch: while it is null, the exit handler does nothing.
  const drive::RunMetrics* metrics = nullptr;
  RunFacts facts;
  std::string libraryResult;
};
// Global because an atexit handler takes no arguments. It is constructed before RunHost registers
// the handler, so at exit the handler runs before it is destroyed.
PendingReport pendingReport;

// Runs at normal process exit as well, where the cleared metrics pointer makes it return at once.
// When the library calls exit, the stack is not unwound, so the metrics object local to RunHost is
// still alive.
extern "C" void ReportOnLibraryExit() {
  if (pendingReport.metrics == nullptr) return;
  std::fprintf(stderr,
               "kivra-host: the library ended the process in gt_sim_terminate; the result "
               "files are complete up to step %lld\n",
               pendingReport.facts.steps);
  // Works on a copy, to which it adds the library's result as a file of unknown state.
  RunFacts facts = pendingReport.facts;
  facts.files.push_back({pendingReport.libraryResult, false,
                         "unknown: the library ended the process while writing it"});
  PrintSummary(facts, *pendingReport.metrics);
}

// Identity of a file as it stood, to tell whether the library replaced it.
struct FileStamp {
  bool exists = false;
  fs::file_time_type time{};
  std::uintmax_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

// A missing path, or one that is not a regular file, gives the default stamp with exists false.
// The error codes keep a failed query from throwing in the middle of a run.
FileStamp Stamp(const fs::path& path) {
  std::error_code ec;
  FileStamp s;
  s.exists = fs::is_regular_file(path, ec);
  if (s.exists) {
    s.time = fs::last_write_time(path, ec);
    s.size = fs::file_size(path, ec);
  }
  return s;
}

std::string RowsText(long long rows, const char* extra = "") {
  return std::to_string(rows) + (rows == 1 ? " row" : " rows") + extra;
}

}  // namespace

// Bad options leave as a UsageError from LoadParams or Prepare, while failures to load the library
// or open a result file return kExitLibraryFailure. With --write-params the function returns
// before any cycle is read.
int RunHost(const HostOptions& options) {
  LoadParams(options);
  if (!options.writeParamsPath.empty()) return WriteParams(options);
  PreparedRun run = Prepare(options);
  const std::string libraryText = Utf8FromPath(run.libraryPath);

  // The destructor unloads the module, so the entry points resolved into api must not be used
  // after this function returns.
  DynamicLibrary library;
  LibraryApi api;
  std::string missing;
  // With --params the module is not opened at all; the instance API takes the place of its
  // exports.
  if (HaveParams()) {
    UseInstanceApi(api);
  } else if (!library.Open(run.libraryPath)) {
    std::fprintf(stderr, "kivra-host: cannot load library '%s': %s\n", libraryText.c_str(),
                 library.error().c_str());
    return kExitLibraryFailure;
  } else if (!ResolveLibraryApi(library, api, missing)) {
    std::fprintf(stderr, "kivra-host: library '%s' does not export %s\n", libraryText.c_str(),
                 missing.c_str());
    return kExitLibraryFailure;
  }

  // The library writes its result file into the working directory.
  fs::current_path(run.outDir);
  const fs::path csvPath = run.outDir / "outputs.csv";
  const fs::path matPath = run.outDir / "outputs.mat";
  const fs::path libraryResultPath = run.outDir / kLibraryResult;
  // Integer division plus 2 leaves room for the first row and a closing one. Ten steps at an
  // interval of 3 give 10 / 3 + 2 = 5: calls 1, 4, 7 and 10, and one closing row. The interval
  // must not be zero.
  const long long expectedRows = run.steps / options.every + 2;

  int exitStatus = kExitOk;
  RunFacts facts;
  facts.stepsPlanned = run.steps;
  std::vector<fs::path> targets = {libraryResultPath};
  if (options.writeMat) targets.push_back(matPath);
  if (options.plot) targets.push_back(run.outDir / "outputs.png");
  // Checked before the simulation, so that a long run does not end at a file it cannot write.
  // outputs.csv is not in the list because it is opened just below and reports its own failure.
  if (!TargetsWritable(targets)) return kExitLibraryFailure;
  OutputCsv csv;
  bool csvOpen = false;
  if (options.writeCsv) {
    csvOpen = csv.Open(csvPath, options.outputs);
    if (!csvOpen) {
      std::fprintf(stderr, "kivra-host: cannot write '%s': %s\n", Utf8FromPath(csvPath).c_str(),
                   csv.file().error().c_str());
      return kExitLibraryFailure;
    }
  }
  OutputMat mat;
  if (options.writeMat && !mat.Start(options.outputs, expectedRows)) {
    std::fprintf(stderr, "kivra-host: cannot write '%s': %s\n", Utf8FromPath(matPath).c_str(),
                 mat.error().c_str());
    return kExitLibraryFailure;
  }

  drive::InputSchedule schedule(*run.source, run.constants, options.interpolation);
  drive::RunMetrics metrics(ChargeLimit());
  drive::CycleDriver driver(schedule, options.powerLimits, &metrics);
  ProgressBar progress(!options.quiet && StandardErrorIsTerminal(), run.steps);
  // Taken before initialize, since from then on the library may create or replace the file.
  const FileStamp libraryResultBefore = Stamp(libraryResultPath);
  // Installed before initialize, so a Ctrl-C while the library starts raises the flag that
  // keepGoing reads and does not kill the process.
  InstallInterruptHandlers();

  std::fflush(stdout);
  const int32_t initStatus = api.initialize();
  if (initStatus != 0) {
    std::fprintf(stderr, "kivra-host: gt_sim_initialize failed with status %d\n",
                 static_cast<int>(initStatus));
    return kExitLibraryFailure;
  }

  // With --plot, the ambient temperature of each recorded row when it varies.
  const int ambientColumn = run.facts.ColumnForSlot(run.source->columns(), kAmbientTempC);
  // Without an ambient column the constant from Prepare applies; with one, the optional is filled
  // only if the facts hold a single value for it. Left empty, it means the temperature varies, and
  // rows are then recorded for the plot.
  std::optional<double> constantAmbient = run.constants[kAmbientTempC];
  if (ambientColumn >= 0) constantAmbient = run.facts.constantValue[ambientColumn];
  const bool recordAmbient = options.plot && !constantAmbient;
  std::vector<double> ambientRows;

  long long calls = 0;
  bool stepFailed = false;
  const auto wallStart = std::chrono::steady_clock::now();
  const drive::StepFunction step = [&](const double* in, double* out) {
    ++calls;
    double stepSize = 0.0;
    const int32_t status = api.advance(in, kInputCount, out, kOutputCount, &stepSize);
    if (status == 0) return true;
    std::fprintf(stderr, "kivra-host: gt_sim_advance returned %d at call %lld\n",
                 static_cast<int>(status), calls);
    // Kept apart from the interrupt flag so that the exit status can tell a failed step from a
    // stop by the user.
    stepFailed = true;
    return false;
  };
  const auto onCall = [&](double t, const double* in, const double* out, bool closing) {
    // With an interval of 10, calls 1, 11 and 21 are recorded. The closing row is written even off
    // the interval, and the single condition keeps it from being written twice when it falls on
    // one.
    if (((calls - 1) % options.every) == 0 || closing) {
      if (csvOpen) csv.WriteRow(t, out);
      if (options.writeMat) mat.AddRow(t, out);
      // Added under the same condition as the file rows, so entry n belongs to row n of the result
      // file that the plot draws from.
      if (recordAmbient) ambientRows.push_back(in[kAmbientTempC]);
    }
    // The mask lets one call in 4096 through, which keeps the cost of redrawing out of the step
    // loop.
    if ((calls & 0xFFF) == 0 && progress.enabled()) progress.Update(calls);
    // Equality makes this fire once, and only for a run that Prepare warned about. The unit
    // follows the size of the estimate: 7200 s is shown as 2 hours, 300 s as 5 minutes and 90 s as
    // 90 seconds.
    if (calls == kRateSampleCalls && !run.durationWarning.empty()) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
      const double rate = static_cast<double>(calls) / seconds;
      const double remaining = static_cast<double>(run.steps - calls) / rate;
      const bool hours = remaining >= 7200, minutes = remaining >= 120;
      std::fprintf(stderr,
                   "kivra-host: at %.3g million steps per second this run takes about %.3g %s "
                   "more (Ctrl-C stops it and keeps the results)\n",
                   rate / 1e6, hours ? remaining / 3600 : minutes ? remaining / 60 : remaining,
                   hours ? "hours" : minutes ? "minutes" : "seconds");
    }
  };
  const auto keepGoing = [&]() { return !InterruptRequested(); };
  driver.Run(run.steps, step, onCall, keepGoing);
  facts.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  facts.steps = metrics.steps();
  // A failed step outranks Ctrl-C. Otherwise the interrupted status returned at the end would hide
  // the library's failure.
  facts.interrupted = InterruptRequested() && !stepFailed;
  progress.Finish();
  if (stepFailed) exitStatus = kExitLibraryFailure;

  // The files are complete before the library gets the chance to end the process.
  if (csvOpen) {
    const std::string path = Utf8FromPath(csvPath);
    const long long rows = csv.rows();
    if (csv.Commit()) {
      facts.files.push_back({path, true, RowsText(rows)});
    } else {
      facts.files.push_back({path, false, csv.file().error() + "; an earlier file there is left as it was"});
      std::fprintf(stderr, "kivra-host: writing '%s' failed: %s\n", path.c_str(),
                   csv.file().error().c_str());
      exitStatus = kExitLibraryFailure;
    }
  }
  if (options.writeMat) {
    const std::string path = Utf8FromPath(matPath);
    const long long rows = mat.rows();
    const int variables = mat.variables();
    if (mat.Write(matPath)) {
      facts.files.push_back(
          {path, true, RowsText(rows, (" of " + std::to_string(variables) + " variables").c_str())});
    } else {
      facts.files.push_back({path, false, mat.error() + "; an earlier file there is left as it was"});
      std::fprintf(stderr, "kivra-host: writing '%s' failed: %s\n", path.c_str(),
                   mat.error().c_str());
      exitStatus = kExitLibraryFailure;
    }
  }

  // Arms the exit handler with a copy of the facts, which by now include the reports on the host's
  // own files.
  pendingReport = {&metrics, facts, Utf8FromPath(libraryResultPath)};
  // The static initializer registers the handler once, even if RunHost is called again in the same
  // process.
  static const bool registered = std::atexit(ReportOnLibraryExit) == 0;
  (void)registered;
  // Text still in the buffer would be lost if the library ended the process without flushing it.
  std::fflush(stdout);
  const int32_t terminateStatus = api.terminate();
  // Disarmed as soon as terminate returns. Left armed, the handler would print a second summary at
  // normal exit, through a pointer to metrics that no longer exist.
  pendingReport = {};
  // Compared with the stamp from before initialize, so an unchanged file from an earlier run is
  // not credited to this one.
  const FileStamp libraryResultAfter = Stamp(libraryResultPath);
  const std::string libraryResultText = Utf8FromPath(libraryResultPath);
  if (terminateStatus != 0) {
    // The library's own message before this one may lack a line end.
    std::fprintf(stderr, "\nkivra-host: gt_sim_terminate returned %d\n",
                 static_cast<int>(terminateStatus));
    exitStatus = kExitLibraryFailure;
    facts.files.push_back(
        {libraryResultText, false,
         "gt_sim_terminate returned " + std::to_string(terminateStatus) +
             (libraryResultAfter.exists ? "; the file there is from an earlier run" : "")});
  } else if (libraryResultAfter.exists && !(libraryResultAfter == libraryResultBefore)) {
    facts.files.push_back({libraryResultText, true, "by the library"});
  } else {
    facts.files.push_back({libraryResultText, false, "the library wrote no file"});
  }

  if (options.plot) {
    const fs::path data = options.writeCsv ? csvPath : matPath;
    // With CSV output on, its report is first in the list; with MAT output alone, that one is. The
    // front entry then describes the same file that data names.
    const bool dataWritten = !facts.files.empty() && facts.files.front().written;
    std::string message;
    const fs::path png = run.outDir / "outputs.png";
    if (!dataWritten) {
      facts.files.push_back({Utf8FromPath(png), false, "no result file to draw from"});
    } else if (DrawPlot(data, png, constantAmbient, ambientRows, message)) {
      facts.files.push_back({Utf8FromPath(png), true, "the plot"});
    } else {
      // A plot that cannot be drawn is reported but leaves exitStatus alone, since the result
      // files do not depend on it.
      facts.files.push_back({Utf8FromPath(png), false, message});
      std::fprintf(stderr, "kivra-host: the plot was not drawn: %s\n", message.c_str());
    }
  }

  PrintSummary(facts, metrics);
  // An interrupted run returns its own status ahead of any write or terminate failure, which the
  // summary has already listed. The check for NaN and infinite outputs comes last and replaces
  // only a status that would otherwise be success.
  if (facts.interrupted) return kExitInterrupted;
  if (exitStatus == kExitOk && metrics.anyNonFinite() && !options.allowNonFinite) {
    std::fprintf(stderr,
                 "kivra-host: outputs were NaN or infinite (the summary says which, from "
                 "when); exit status 3 (--allow-nonfinite accepts them)\n");
    return kExitNonFinite;
  }
  return exitStatus;
}

}  // namespace kivra::internal::host
