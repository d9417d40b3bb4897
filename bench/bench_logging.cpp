// Cost of the per-step log update and of writing the result file: this
// model's 1000-row time log, and large multi-column variables whose rows must
// be rearranged column by column (growable) and also put back into time
// order (circular, wrapped part-way).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "logging/log_info.h"
#include "logging/logging.h"
#include "model/step_size.h"
#include "support/non_finites.h"
#include "step_profile.h"

namespace kivra::internal::bench {
namespace {

constexpr double kFinalTime = 1372.0;
constexpr double kStep = kivra::internal::kStepSeconds;

// Sends standard output to /dev/null while alive: LoggingStop reports
// wrapped buffers there, which would interleave with the benchmark table.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

// This model's configuration: the time vector in a 1000-row circular buffer.
void StartModelLog(LogInfo& info) {
  SetupLogInfo(info);
  const char* status = nullptr;
  if (LoggingStart(&info, kFinalTime, kStep, &status) != nullptr) std::abort();
}

void BM_LoggingUpdate(benchmark::State& state) {
  InitNonFinites(sizeof(double));
  LogInfo info{};
  StartModelLog(info);
  double time = 0;
  uint64_t k = 0;
  for (auto _ : state) {
    time = static_cast<double>(++k) * kStep;
    benchmark::DoNotOptimize(LoggingUpdate(&info, &time));
  }
  LoggingDiscard(&info);
}
BENCHMARK(BM_LoggingUpdate);

// The end of a default run: 1372000 rows through 1000, so the buffer has
// wrapped with its newest row last (no rotation), then the MAT write.
void BM_LoggingStopModelLog(benchmark::State& state) {
  InitNonFinites(sizeof(double));
  ScratchDirectory dir;
  LogInfo info{};
  for (auto _ : state) {
    state.PauseTiming();
    StartModelLog(info);
    for (uint64_t k = 1; k <= 2000; ++k) {
      const double time = static_cast<double>(k) * kStep;
      LoggingUpdate(&info, &time);
    }
    {
      QuietStdout quiet;
      state.ResumeTiming();
      LoggingStop("KIVRA_Battery.mat", &info);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoggingStopModelLog)->Unit(benchmark::kMicrosecond);

// One output variable of kColumns doubles per row. maxRows 0 makes it
// growable; a positive maxRows makes it circular.
struct WideLog {
  static constexpr int32_t kColumns = 16;
  double row[kColumns] = {};
  const void* ptrs[1] = {row};
  int32_t widths[1] = {kColumns};
  int32_t dims[1] = {kColumns};
  SignalInfo signal{};
  LogInfo info{};

  void Start(int32_t maxRows) {
    signal = SignalInfo{};
    signal.numSignals = 1;
    signal.widths = widths;
    signal.dims = dims;
    info = LogInfo{};
    info.format = kFormatMatrix;
    info.maxRows = maxRows;
    info.decimation = 1;
    info.namePrefix = "rt_";
    info.timeName = "tout";
    info.stateName = "";
    info.finalStateName = "";
    info.outputNames = "yout";
    info.outputPtrs = ptrs;
    info.outputSignalInfo = &signal;
    const char* status = nullptr;
    if (LoggingStart(&info, kFinalTime, kStep, &status) != nullptr) std::abort();
  }

  void Log(int64_t rows) {
    for (int64_t k = 1; k <= rows; ++k) {
      const double time = static_cast<double>(k) * kStep;
      for (int32_t c = 0; c < kColumns; ++c) row[c] = time * (c + 1);
      LoggingUpdate(&info, &time);
    }
  }
};

void LoggingStopWide(benchmark::State& state, int32_t maxRows, int64_t rows) {
  InitNonFinites(sizeof(double));
  ScratchDirectory dir;
  WideLog log;
  for (auto _ : state) {
    state.PauseTiming();
    log.Start(maxRows);
    log.Log(rows);
    {
      QuietStdout quiet;
      state.ResumeTiming();
      LoggingStop("KIVRA_Battery.mat", &log.info);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(maxRows > 0 && rows > maxRows ? maxRows : rows);
  state.counters["columns"] = WideLog::kColumns;
}

// Growable: 200000 rows of 16 columns (25.6 MB) rearranged column by column.
void BM_LoggingStopGrowable(benchmark::State& state) { LoggingStopWide(state, 0, 200000); }
BENCHMARK(BM_LoggingStopGrowable)->Unit(benchmark::kMillisecond);

// Circular: 200000 rows, 270000 logged, so the oldest row sits part-way and
// every column is rotated after the rearrangement.
void BM_LoggingStopWrapped(benchmark::State& state) { LoggingStopWide(state, 200000, 270000); }
BENCHMARK(BM_LoggingStopWrapped)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kivra::internal::bench
