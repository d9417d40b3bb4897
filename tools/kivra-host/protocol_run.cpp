#include "protocol_run.h"

#include <algorithm>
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
#include "progress_bar.h"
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
// with the step and cycle it belongs to; streams steps.csv; gathers the
// run's figures. Its memory does not grow with the run (outputs.mat aside,
// which ends the run at its limit).
class Recorder : public pr::RunObserver {
 public:
  Recorder(const HostOptions& options, OutputCsv* csv, OutputMat* mat, ResultFile* steps,
           ProgressBar* progress)
      : every_(options.every),
        csv_(csv),
        mat_(mat),
        steps_(steps),
        progress_(progress),
        recordAmbient_(options.plot),
        matRowLimit_(mat != nullptr ? MatRowLimit(options.outputs.size() + 1) : 0),
        metrics_(ChargeLimit()) {
    WriteSteps(pr::StepsCsvHeader());
  }

  void OnRow(const pr::RowView& row) override {
    metrics_.AddStep(row.time_s, row.inputs, row.outputs);
    std::copy(row.inputs, row.inputs + kInputCount, lastInputs_);
    std::copy(row.outputs, row.outputs + kOutputCount, lastOutputs_);
    lastTime_ = row.time_s;
    lastStep_[0] = row.step;
    lastStep_[1] = row.cycle;
    lastWritten_ = (calls_++ % every_) == 0;
    if (lastWritten_) Write(row.time_s, row.outputs);
    if ((calls_ & 0xFFF) == 0 && progress_->enabled()) {
      progress_->Update(calls_, "step " + std::to_string(row.step) + ": " + std::string(row.text));
    }
  }

  void OnStepEnd(const pr::StepRecord& record) override {
    if (!lastWritten_) Write(lastTime_, lastOutputs_);
    lastWritten_ = true;
    WriteSteps(pr::StepsCsvRow(record));
    digest_.Add(record);
  }

  bool Interrupted() override { return InterruptRequested(); }

  // outputs.mat at its limit, with room left for the step's last row and
  // the closing one.
  const char* Limit() override {
    if (mat_ == nullptr || mat_->rows() + 2 < matRowLimit_) return nullptr;
    return "limit: outputs.mat memory";
  }

  // The state the run ended in, at its final time.
  void Close(double t, const double* inputs, const double* outputs) {
    metrics_.AddFinalPoint(t, inputs, outputs);
    Write(t, outputs);
  }

  const drive::RunMetrics& metrics() const { return metrics_; }
  long long calls() const { return calls_; }
  const pr::StepsDigest& digest() const { return digest_; }
  // The ambient temperature of each written row (kept only for --plot, and
  // only once it changes), and the value it kept when it never changed.
  const std::vector<double>& ambientRows() const { return ambientRows_; }
  std::optional<double> constantAmbient() const {
    if (!ambientConstant_ || rowsWritten_ == 0) return std::nullopt;
    return firstAmbient_;
  }

 private:
  void Write(double t, const double* outputs) {
    const double ambient = lastInputs_[kAmbientTempC];
    if (rowsWritten_ == 0) firstAmbient_ = ambient;
    if (ambientConstant_ && ambient != firstAmbient_) {
      ambientConstant_ = false;
      // The rows so far all had the first value: kept from here on only.
      if (recordAmbient_) {
        ambientRows_.assign(static_cast<std::size_t>(rowsWritten_), firstAmbient_);
      }
    }
    if (recordAmbient_ && !ambientConstant_) ambientRows_.push_back(ambient);
    ++rowsWritten_;
    if (csv_ != nullptr) csv_->WriteRow(t, outputs, lastStep_);
    if (mat_ != nullptr) mat_->AddRow(t, outputs);
  }

  void WriteSteps(const std::string& text) {
    if (steps_ != nullptr && !steps_->failed()) steps_->Write(text.data(), text.size());
  }

  long long every_;
  OutputCsv* csv_;
  OutputMat* mat_;
  ResultFile* steps_;
  ProgressBar* progress_;
  bool recordAmbient_;
  long long matRowLimit_;
  drive::RunMetrics metrics_;
  pr::StepsDigest digest_;
  long long calls_ = 0;
  bool lastWritten_ = true;
  double lastTime_ = 0.0;
  long long lastStep_[2] = {0, 0};
  double lastInputs_[kInputCount] = {};
  double lastOutputs_[kOutputCount] = {};
  long long rowsWritten_ = 0;
  double firstAmbient_ = 0.0;
  bool ambientConstant_ = true;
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
  pr::LengthBound bound;
  if (options.writeMat && pr::BoundLength(protocol, &cycles, bound)) {
    // Every --every-th model step, the last one of each step and the closing
    // row, at most.
    const double every = static_cast<double>(options.every);
    const double rows = std::ceil(bound.model_steps / every) +
                        std::min(bound.steps, bound.model_steps) + 1.0;
    if (rows > static_cast<double>(MatRowLimit(options.outputs.size() + 1))) {
      throw UsageError(MatTooLargeText(rows, options.outputs.size() + 1));
    }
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
  ResultFile steps;
  if (!steps.Create(stepsPath)) {
    std::fprintf(stderr, "kivra-host: cannot write '%s': %s\n", Utf8FromPath(stepsPath).c_str(),
                 steps.error().c_str());
    return kExitLibraryFailure;
  }

  // Inputs pass to the model as given, as in the host's cycle runs.
  kivra_options engineOptions = Options(kLibraryResult, LoadedParams(), false);
  engineOptions.log_callback = PrintLibraryText;
  Pack pack(engineOptions);
  pack.SetInputs(inputs);

  ProgressBar progress(!options.quiet && StandardErrorIsTerminal(), 0);
  Recorder recorder(options, options.writeCsv ? &csv : nullptr, options.writeMat ? &mat : nullptr,
                    &steps, &progress);
  pr::RunOptions runOptions;
  runOptions.observer = &recorder;
  runOptions.cycles = &cycles;
  runOptions.keep_steps = false;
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
  progress.Finish();
  RunFacts facts;
  facts.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  facts.steps = recorder.calls();
  facts.stepsPlanned = facts.steps;
  facts.interrupted = result.end == pr::RunEnd::kInterrupted;
  const bool limited = result.end == pr::RunEnd::kLimited;
  double endTime = 0.0;
  kivra_get_time(pack.handle(), &endTime);
  if (recorder.calls() > 0 && (exitStatus == kExitOk || limited)) {
    // The closing call at the final time, as a plain cycle run makes it: one
    // more model step with the inputs the last step would set next, whose
    // outputs are the state the run ended in.
    pack.SetInputs(result.next_inputs);
    const Outputs closing = pack.Step();
    recorder.Close(endTime, result.next_inputs.data(), closing.data());
  }
  if (limited) {
    std::fprintf(stderr,
                 "kivra-host: outputs.mat reached the %.3g GB it may take in memory (%lld rows "
                 "of %d variables) at model time %.3f s: the run ended there, and every file "
                 "holds it up to that time; record fewer rows (--every, --output-interval) or "
                 "outputs (--outputs), or write only outputs.csv (--format csv)\n",
                 MatMemoryLimit() / 1e9, mat.rows(), mat.variables(), endTime);
    exitStatus = kExitLibraryFailure;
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
  const bool stepsWritten = !steps.failed() && steps.Commit();
  report(stepsPath, stepsWritten, std::to_string(recorder.digest().count()) + " steps",
         steps.error());

  std::fflush(stdout);
  const kivra_status finished = kivra_finish(pack.handle());
  facts.files.push_back({libraryResult, finished == KIVRA_OK,
                         finished == KIVRA_OK ? "by the library"
                                              : std::string(kivra_last_error(pack.handle()))});
  if (finished != KIVRA_OK) exitStatus = kExitLibraryFailure;

  if (options.plot) {
    const fs::path data = options.writeCsv ? csvPath : matPath;
    const fs::path png = outDir / "outputs.png";
    std::string message;
    if (!facts.files.empty() && facts.files.front().written &&
        DrawPlot(data, png, recorder.constantAmbient(), recorder.ambientRows(), message)) {
      facts.files.push_back({Utf8FromPath(png), true, "the plot"});
    } else {
      if (message.empty()) message = "no result file to draw from";
      facts.files.push_back({Utf8FromPath(png), false, message});
      std::fprintf(stderr, "kivra-host: the plot was not drawn: %s\n", message.c_str());
    }
  }

  const std::string stop =
      result.end == pr::RunEnd::kStopped   ? " (global stop: " + result.stop + ")"
      : result.end == pr::RunEnd::kLimited ? " (" + result.stop + ")"
                                           : "";
  std::printf("\nkivra-host protocol %s: %lld steps run%s\n",
              protocol.source == "protocol" ? "given inline" : protocol.source.c_str(),
              static_cast<long long>(recorder.digest().count()), stop.c_str());
  std::fputs(recorder.digest().Table().c_str(), stdout);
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
