#include "protocol_run.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "console_platform.h"
#include "drive/input_error.h"
#include "drive/run_metrics.h"
#include "drive/signals.h"
#include "host_params.h"
#include "host_run.h"
#include "kivra/kivra.hpp"
#include "protocol/drive_cycles.h"
#include "protocol/parse.h"
#include "protocol/runner.h"
#include "protocol/steps_table.h"
#include "output_csv.h"
#include "output_mat.h"
#include "plot_launcher.h"
#include "result_file.h"
#include "run_checks.h"
#include "run_report.h"
#include "usage_error.h"

namespace kivra::internal::host {

namespace {

namespace fs = std::filesystem;
namespace pr = kivra::internal::protocol;

constexpr const char* kLibraryResult = "KIVRA_Battery.mat";

// Every protocol step has words separated by blanks, so an argument without
// blanks, or one that names an existing path, is a file name (a missing or
// unreadable one is an I/O error); anything else is protocol text.
bool NamesProtocolFile(const std::string& argument) {
  std::error_code ec;
  if (fs::exists(PathFromUtf8(argument), ec)) return true;
  return argument.find_first_of(" \t\r\n") == std::string::npos;
}

pr::Protocol ReadProtocolArgument(const std::string& argument) {
  if (NamesProtocolFile(argument)) return pr::ReadProtocolFile(fs::absolute(PathFromUtf8(argument)));
  return pr::ParseProtocol(argument, "protocol", fs::current_path());
}

// The engine's console text goes where the exports print it.
void PrintLibraryText(void*, kivra_log_level level, const char* text) {
  std::fputs(text, level == KIVRA_LOG_ERROR ? stderr : stdout);
}

// Records the rows: every --every-th model step and the last of each step,
// with the step and cycle it belongs to; gathers the run's figures.
class Recorder : public pr::RunObserver {
 public:
  Recorder(const HostOptions& options, OutputCsv* csv, OutputMat* mat)
      : every_(options.every), csv_(csv), mat_(mat), metrics_(ChargeLimit()) {}

  void OnRow(const pr::RowView& row) override {
    metrics_.AddStep(row.time_s, row.inputs, row.outputs);
    std::copy(row.inputs, row.inputs + kInputCount, lastInputs_);
    std::copy(row.outputs, row.outputs + kOutputCount, lastOutputs_);
    lastTime_ = row.time_s;
    lastStep_[0] = row.step;
    lastStep_[1] = row.cycle;
    lastWritten_ = (calls_++ % every_) == 0;
    if (lastWritten_) Write(row.time_s, row.outputs);
  }

  void OnStepEnd(const pr::StepRecord&) override {
    if (!lastWritten_) Write(lastTime_, lastOutputs_);
    lastWritten_ = true;
  }

  bool Interrupted() override { return InterruptRequested(); }

  // The state the run ended in, at its final time.
  void Close(double t, const double* inputs, const double* outputs) {
    metrics_.AddFinalPoint(t, inputs, outputs);
    Write(t, outputs);
  }

  const drive::RunMetrics& metrics() const { return metrics_; }
  long long calls() const { return calls_; }
  // The ambient temperature sent with each written row.
  const std::vector<double>& ambientRows() const { return ambientRows_; }

 private:
  void Write(double t, const double* outputs) {
    ambientRows_.push_back(lastInputs_[kAmbientTempC]);
    if (csv_ != nullptr) csv_->WriteRow(t, outputs, lastStep_);
    if (mat_ != nullptr) mat_->AddRow(t, outputs);
  }

  long long every_;
  OutputCsv* csv_;
  OutputMat* mat_;
  drive::RunMetrics metrics_;
  long long calls_ = 0;
  bool lastWritten_ = true;
  double lastTime_ = 0.0;
  long long lastStep_[2] = {0, 0};
  double lastInputs_[kInputCount] = {};
  double lastOutputs_[kOutputCount] = {};
  std::vector<double> ambientRows_;
};

std::string RowsText(long long rows) {
  return std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

}  // namespace

int RunProtocolHost(const HostOptions& options) {
  // Everything that can be wrong with the input is found before a step runs.
  LoadParams(options);
  if (!options.writeParamsPath.empty()) return WriteParams(options);
  const pr::Protocol protocol = ReadProtocolArgument(options.protocol);
  pr::DriveCycleOptions cycleOptions;
  cycleOptions.file = options.cycleFile;
  cycleOptions.interpolation = options.interpolation;
  cycleOptions.limits = options.powerLimits;
  Inputs inputs;
  for (int slot = 0; slot < kInputCount; ++slot) inputs[slot] = drive::kInputDefaults[slot];
  for (const auto& [slot, value] : options.settings) inputs[slot] = value;
  pr::OpenedCycles cycles;
  try {
    pr::CheckVoltageLimits(LoadedParams(), protocol, inputs.data());
    cycles = pr::OpenCycles(protocol, pr::DriveCycleLoader(cycleOptions));
  } catch (const pr::RunError& e) {
    throw drive::InputError(e.what());
  }
  if (const std::string w = CapacityWarning(inputs[kCapacityAh], inputs[kSocInit], LoadedParams());
      !w.empty()) {
    Warn(w);
  }
  const fs::path outDir = fs::absolute(PathFromUtf8(options.outDir));
  std::error_code ec;
  fs::create_directories(outDir, ec);
  if (ec || !fs::is_directory(outDir)) {
    throw UsageError("cannot create output directory '" + options.outDir + "'" +
                     (ec ? ": " + ec.message() : std::string()));
  }
  RemoveStaleTemporaries(outDir, {"outputs.csv", "outputs.mat", "steps.csv", "outputs.png",
                                  kLibraryResult});
  const fs::path csvPath = outDir / "outputs.csv";
  const fs::path matPath = outDir / "outputs.mat";
  const fs::path stepsPath = outDir / "steps.csv";
  const std::string libraryResult = Utf8FromPath(outDir / kLibraryResult);
  // The library's result file lands in the working directory, as with a
  // plain run (the cycles are open already).
  fs::current_path(outDir);

  std::vector<fs::path> targets = {outDir / kLibraryResult, stepsPath};
  if (options.writeMat) targets.push_back(matPath);
  if (options.plot) targets.push_back(outDir / "outputs.png");
  if (!TargetsWritable(targets)) return kExitLibraryFailure;
  OutputCsv csv;
  if (options.writeCsv && !csv.Open(csvPath, options.outputs, {"step", "cycle"})) {
    std::fprintf(stderr, "kivra-host: cannot write '%s': %s\n", Utf8FromPath(csvPath).c_str(),
                 csv.file().error().c_str());
    return kExitLibraryFailure;
  }
  OutputMat mat;
  if (options.writeMat && !mat.Start(options.outputs, 1024)) {
    std::fprintf(stderr, "kivra-host: cannot write '%s': %s\n", Utf8FromPath(matPath).c_str(),
                 mat.error().c_str());
    return kExitLibraryFailure;
  }

  // Inputs pass to the model as given, as in the host's cycle runs.
  kivra_options engineOptions = Options(kLibraryResult, LoadedParams(), false);
  engineOptions.log_callback = PrintLibraryText;
  Pack pack(engineOptions);
  pack.SetInputs(inputs);

  Recorder recorder(options, options.writeCsv ? &csv : nullptr, options.writeMat ? &mat : nullptr);
  pr::RunOptions runOptions;
  runOptions.observer = &recorder;
  runOptions.cycles = &cycles;
  InstallInterruptHandlers();
  std::fflush(stdout);
  const auto wallStart = std::chrono::steady_clock::now();
  pr::RunResult result;
  int exitStatus = kExitOk;
  try {
    result = pr::RunProtocol(pack.handle(), protocol, runOptions);
  } catch (const pr::RunError& e) {
    std::fprintf(stderr, "kivra-host: %s\n", e.what());
    exitStatus = kExitLibraryFailure;
  }
  RunFacts facts;
  facts.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  facts.steps = recorder.calls();
  facts.stepsPlanned = facts.steps;
  facts.interrupted = result.end == pr::RunEnd::kInterrupted;
  if (recorder.calls() > 0 && exitStatus == kExitOk) {
    // The closing call at the final time, as a plain cycle run makes it: one
    // more model step with the inputs the last step would set next, whose
    // outputs are the state the run ended in.
    double endTime = 0.0;
    kivra_get_time(pack.handle(), &endTime);
    pack.SetInputs(result.next_inputs);
    const Outputs closing = pack.Step();
    recorder.Close(endTime, result.next_inputs.data(), closing.data());
  }

  // The files are complete before the library writes its own.
  auto report = [&](const fs::path& path, bool written, const std::string& detail,
                    const std::string& error) {
    const std::string text = Utf8FromPath(path);
    if (written) {
      facts.files.push_back({text, true, detail});
      return;
    }
    facts.files.push_back({text, false, error + "; an earlier file there is left as it was"});
    std::fprintf(stderr, "kivra-host: writing '%s' failed: %s\n", text.c_str(), error.c_str());
    exitStatus = kExitLibraryFailure;
  };
  if (options.writeCsv) {
    const long long rows = csv.rows();
    report(csvPath, csv.Commit(), RowsText(rows), csv.file().error());
  }
  if (options.writeMat) {
    const long long rows = mat.rows();
    report(matPath, mat.Write(matPath), RowsText(rows), mat.error());
  }
  ResultFile steps;
  const std::string table = pr::StepsCsv(result.steps);
  const bool stepsWritten =
      steps.Create(stepsPath) && steps.Write(table.data(), table.size()) && steps.Commit();
  report(stepsPath, stepsWritten, std::to_string(result.steps.size()) + " steps", steps.error());

  std::fflush(stdout);
  const kivra_status finished = kivra_finish(pack.handle());
  facts.files.push_back({libraryResult, finished == KIVRA_OK,
                         finished == KIVRA_OK ? "by the library"
                                              : std::string(kivra_last_error(pack.handle()))});
  if (finished != KIVRA_OK) exitStatus = kExitLibraryFailure;

  if (options.plot) {
    const fs::path data = options.writeCsv ? csvPath : matPath;
    const fs::path png = outDir / "outputs.png";
    const std::vector<double>& ambient = recorder.ambientRows();
    bool constant = true;
    for (double a : ambient) constant = constant && a == ambient.front();
    std::string message;
    if (!facts.files.empty() && facts.files.front().written &&
        DrawPlot(data, png, constant && !ambient.empty() ? std::optional<double>(ambient.front())
                                                         : std::nullopt,
                 ambient, message)) {
      facts.files.push_back({Utf8FromPath(png), true, "the plot"});
    } else {
      if (message.empty()) message = "no result file to draw from";
      facts.files.push_back({Utf8FromPath(png), false, message});
      std::fprintf(stderr, "kivra-host: the plot was not drawn: %s\n", message.c_str());
    }
  }

  const std::string stop =
      result.end == pr::RunEnd::kStopped ? " (global stop: " + result.stop + ")" : "";
  std::printf("\nkivra-host protocol %s: %zu steps run%s\n",
              protocol.source == "protocol" ? "given inline" : protocol.source.c_str(),
              result.steps.size(), stop.c_str());
  std::fputs(pr::StepsTable(result.steps).c_str(), stdout);
  PrintSummary(facts, recorder.metrics());
  if (facts.interrupted) return kExitInterrupted;
  if (exitStatus == kExitOk && recorder.metrics().anyNonFinite() && !options.allowNonFinite) {
    std::fprintf(stderr,
                 "kivra-host: outputs were NaN or infinite (the summary says which, from "
                 "when); exit status 3 (--allow-nonfinite accepts them)\n");
    return kExitNonFinite;
  }
  return exitStatus;
}

}  // namespace kivra::internal::host
