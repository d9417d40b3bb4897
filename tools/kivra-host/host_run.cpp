#include "host_run.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "console_platform.h"
#include "cycle.h"
#include "dynamic_library.h"
#include "host_params.h"
#include "host_signals.h"
#include "input_schedule.h"
#include "library_api.h"
#include "output_csv.h"
#include "profiles.h"
#include "progress_bar.h"
#include "run_summary.h"
#include "usage_error.h"

namespace kivra::host {

namespace {

namespace fs = std::filesystem;

// Largest run: keeps (k - 1) * 0.001 exact in its integer part and the step
// counter far from overflow.
constexpr double kMaxSteps = 9.0e15;

struct PreparedRun {
  Cycle cycle;
  std::array<double, kInputCount> constants{};
  long long steps = 0;
  fs::path libraryPath;
  fs::path outDir;
};

fs::path DefaultLibraryPath() {
  const fs::path dir = ExecutableDirectory();
  return dir.empty() ? fs::path(kDefaultLibraryName) : dir / kDefaultLibraryName;
}

// Everything that can be wrong with the options or the input, found before
// the library is loaded.
PreparedRun Prepare(const HostOptions& options) {
  PreparedRun run;
  run.libraryPath = fs::absolute(options.libraryPath.empty() ? DefaultLibraryPath()
                                                             : fs::path(options.libraryPath));
  if (!options.cyclePath.empty()) {
    run.cycle = ReadCycleCsv(fs::absolute(options.cyclePath), options.cyclePath);
  } else {
    run.cycle = BuiltInProfile(options.profile);
  }

  run.constants = kInputDefaults;
  for (int slot = 0; slot < kInputCount; ++slot) {
    if (run.cycle.presets[slot]) run.constants[slot] = *run.cycle.presets[slot];
  }
  for (const auto& [slot, value] : options.settings) {
    if (const CycleColumn* column = run.cycle.ColumnForSlot(slot)) {
      throw UsageError("--set " + std::string(kInputNames[slot]) + ": " + run.cycle.source +
                       " already gives it in column " + column->name);
    }
    run.constants[slot] = value;
  }

  const double duration = options.duration ? *options.duration : run.cycle.endTime;
  if (!(duration > 0.0)) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s ends at %.17g s; give the run's length with --duration",
                  run.cycle.source.c_str(), duration);
    throw UsageError(buf);
  }
  const double steps = std::round(duration / kStepSeconds);
  if (steps < 1.0) throw UsageError("--duration is shorter than one step of 0.001 s");
  if (steps > kMaxSteps) throw UsageError("--duration is too long");
  run.steps = static_cast<long long>(steps);

  run.outDir = fs::absolute(options.outDir);
  std::error_code ec;
  fs::create_directories(run.outDir, ec);
  if (ec || !fs::is_directory(run.outDir)) {
    throw UsageError("cannot create output directory '" + options.outDir + "'" +
                     (ec ? ": " + ec.message() : std::string()));
  }
  return run;
}

// If the library ends the process inside gt_sim_terminate, the figures of
// the run are still reported.
struct PendingReport {
  const RunSummary* summary = nullptr;
  RunFacts facts;
};
PendingReport pendingReport;

// The library writes its result file into the working directory, which is
// the output directory during the run.
bool ResultFileExists() {
  std::error_code ec;
  return fs::is_regular_file("KIVRA_Battery.mat", ec);
}

extern "C" void ReportOnLibraryExit() {
  if (pendingReport.summary == nullptr) return;
  std::fprintf(stderr,
               "kivra-host: the library ended the process in gt_sim_terminate; "
               "outputs.csv is complete up to step %lld\n",
               pendingReport.summary->steps());
  RunFacts facts = pendingReport.facts;
  if (!ResultFileExists()) facts.matPath = "";
  pendingReport.summary->Print(stdout, facts);
}

}  // namespace

int RunHost(const HostOptions& options) {
  LoadParams(options);
  if (!options.writeParamsPath.empty()) return WriteParams(options);
  PreparedRun run = Prepare(options);
  const std::string libraryText = run.libraryPath.string();

  DynamicLibrary library;
  LibraryApi api;
  std::string missing;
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
  OutputCsv csv;
  if (!csv.Open("outputs.csv")) {
    throw UsageError("cannot create '" + (run.outDir / "outputs.csv").string() + "'");
  }

  InputSchedule schedule(run.cycle, run.constants, options.interpolation);
  double lastVolts = schedule.InitialVoltsGuess();
  RunSummary summary;
  ProgressBar progress(!options.quiet && StandardErrorIsTerminal(), run.steps);
  InstallInterruptHandlers();

  std::fflush(stdout);
  const int32_t initStatus = api.initialize();
  if (initStatus != 0) {
    std::fprintf(stderr, "kivra-host: gt_sim_initialize failed with status %d\n",
                 static_cast<int>(initStatus));
    return kExitLibraryFailure;
  }

  int exitStatus = kExitOk;
  bool interrupted = false;
  double outputs[kOutputCount] = {};
  long long stepsUntilRow = 0;
  const auto wallStart = std::chrono::steady_clock::now();
  for (long long k = 1; k <= run.steps; ++k) {
    if (InterruptRequested()) {
      interrupted = true;
      break;
    }
    const double t = static_cast<double>(k - 1) * kStepSeconds;
    const double* inputs = schedule.At(t, lastVolts);
    double stepSize = 0.0;
    const int32_t status = api.advance(inputs, kInputCount, outputs, kOutputCount, &stepSize);
    if (status != 0) {
      std::fprintf(stderr, "kivra-host: gt_sim_advance returned %d at step %lld\n",
                   static_cast<int>(status), k);
      exitStatus = kExitLibraryFailure;
      break;
    }
    lastVolts = outputs[kOutVolts];
    summary.Add(t, inputs, outputs);
    if (stepsUntilRow == 0) {
      csv.WriteRow(t, outputs);
      stepsUntilRow = options.every;
    }
    --stepsUntilRow;
    if ((k & 0xFFF) == 0 && progress.enabled()) progress.Update(k);
  }
  const double wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  progress.Finish();
  summary.Finish(static_cast<double>(summary.steps()) * kStepSeconds);

  // The CSV is complete before the library gets the chance to end the process.
  const long long rows = csv.rows();
  if (!csv.Close()) {
    std::fprintf(stderr, "kivra-host: writing '%s' failed\n",
                 (run.outDir / "outputs.csv").string().c_str());
    exitStatus = kExitLibraryFailure;
  }

  const std::string csvPath = (run.outDir / "outputs.csv").string();
  const std::string matPath = (run.outDir / "KIVRA_Battery.mat").string();
  RunFacts facts{run.steps, wallSeconds, interrupted, rows, csvPath.c_str(), matPath.c_str()};
  pendingReport = {&summary, facts};
  static const bool registered = std::atexit(ReportOnLibraryExit) == 0;
  (void)registered;
  std::fflush(stdout);
  const int32_t terminateStatus = api.terminate();
  pendingReport = {};
  if (terminateStatus != 0) {
    // The library's own message before this one may lack a line end.
    std::fprintf(stderr, "\nkivra-host: gt_sim_terminate returned %d\n",
                 static_cast<int>(terminateStatus));
    exitStatus = kExitLibraryFailure;
  }

  if (!ResultFileExists()) facts.matPath = "";
  summary.Print(stdout, facts);
  std::fflush(stdout);
  if (interrupted) return kExitInterrupted;
  return exitStatus;
}

}  // namespace kivra::host
