// Makes each heap request of the start of logging fail in turn, once through
// gt_sim_initialize with the model's own configuration and once for a
// configuration that creates a variable of every kind, and ends logging
// after each failure. Memory checkers run it to show that a failed start
// releases everything it took.
#include <cstdint>
#include <cstdio>

#include "interface/kivra_battery.h"
#include "logging/log_info.h"
#include "logging/log_memory.h"
#include "logging/logging.h"
#include "support/non_finites.h"

namespace {

using namespace kivra::internal;

// Two signals, one of them variable-size with a 2-byte current size, with
// labels, titles and plot styles.
struct Signals {
  int32_t widths[2] = {6, 1};
  int32_t numDims[2] = {2, 1};
  int32_t dims[3] = {3, 2, 1};
  uint8_t isVarDims[2] = {1, 0};
  uint16_t rows = 2;
  uint16_t cols = 2;
  uint16_t one = 1;
  const void* currSigDims[3] = {&rows, &cols, &one};
  int32_t currSigDimsSize[3] = {2, 2, 2};
  DataTypeId dataTypes[2] = {kTypeDouble, kTypeInt16};
  int32_t complexSignals[2] = {0, 1};
  const char* labels[2] = {"a", ""};
  int32_t titleLengths[2] = {1, 2};
  int32_t plotStyles[7] = {0, 1, 2, 3, 4, 5, 6};
  SignalInfo info{};
  double a[6] = {1, 2, 3, 4, 5, 6};
  int16_t b[4] = {7, 8, 9, 10};  // also read as one double in the matrix format
  const void* ptrs[2] = {a, b};

  Signals() {
    info.numSignals = 2;
    info.widths = widths;
    info.numDims = numDims;
    info.dims = dims;
    info.isVarDims = isVarDims;
    info.currSigDims = currSigDims;
    info.currSigDimsSize = currSigDimsSize;
    info.dataTypes = dataTypes;
    info.complexSignals = complexSignals;
    info.labels = labels;
    info.titles = "abc";
    info.titleLengths = titleLengths;
    info.plotStyles = plotStyles;
  }
};

// Fails request k of the start (1 = the first); true when the start failed.
bool StartWithFailure(uint64_t k, int32_t format, Signals& s) {
  LogInfo info{};
  info.format = format;
  info.decimation = 1;
  info.namePrefix = "rt_";
  info.timeName = "tout";
  info.stateName = "xs";
  info.finalStateName = "xf";
  info.outputNames = "y,z";
  info.stateSignalInfo = &s.info;
  info.statePtrs = s.ptrs;
  const SignalInfo outputs[2] = {s.info, s.info};
  info.outputSignalInfo = outputs;
  const void* outputPtrs[2] = {s.a, s.a};
  info.outputPtrs = outputPtrs;

  const char* status = nullptr;
  LogFailAllocation(k);
  const char* result = LoggingStart(&info, 1.0, 0.1, &status);
  LogFailAllocation(0);
  const double t = 0.0;
  LoggingUpdate(&info, &t);
  LoggingStop("failed_start.mat", &info);
  return result != nullptr;
}

}  // namespace

int main() {
  InitNonFinites(sizeof(double));
  int failures = 0;
  const int64_t before = LogLiveBlocks();

  // The model's own start: its first request fails, and initialization reports it.
  LogFailAllocation(1);
  const int32_t status = gt_sim_initialize();
  LogFailAllocation(0);
  if (status != 1) {
    std::fprintf(stderr, "gt_sim_initialize returned %d with a failing allocation\n", status);
    ++failures;
  }
  // A later initialization releases what the failed one left attached, and runs.
  double outputs[13];
  double step;
  if (gt_sim_initialize() != 0 || gt_sim_advance(nullptr, 0, outputs, 13, &step) != 0 ||
      gt_sim_terminate() != 0) {
    std::fprintf(stderr, "the run after a failed initialization did not complete\n");
    ++failures;
  }

  Signals signals;
  for (int32_t format = kFormatMatrix; format <= kFormatStructWithTime; ++format) {
    uint64_t k = 1;
    while (StartWithFailure(k, format, signals)) ++k;
    if (k < 5) {
      std::fprintf(stderr, "format %d: only %llu requests in the start\n", format,
                   static_cast<unsigned long long>(k - 1));
      ++failures;
    }
    std::printf("format %d: each of %llu requests failed once\n", format,
                static_cast<unsigned long long>(k - 1));
  }
  if (LogLiveBlocks() != before) {
    std::fprintf(stderr, "%lld logging blocks not released\n",
                 static_cast<long long>(LogLiveBlocks() - before));
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
