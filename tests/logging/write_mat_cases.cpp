// Writes one MAT-file per kind of log variable into the directory given as
// the first argument; check_mat.py reads them back with an independent
// reader and knows the same formulas for the expected values.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "logging/log_append.h"
#include "logging/log_info.h"
#include "logging/log_var.h"
#include "logging/logging.h"
#include "logging/struct_log_var.h"
#include "support/non_finites.h"

namespace kivra::internal {
namespace {

constexpr double kStep = 0.001;

// Multiplies instead of adding up steps, so rounding errors do not pile up over thousands of steps
// and a reader can compute the same value from n alone.
double TimeOf(int n) { return n * kStep; }

// Stores the pointers without copying, so the caller's arrays must outlive the use of the result.
// Null numDims goes with signals of one dimension, and null dataTypes with signals held as double.
SignalInfo Group(int32_t numSignals, const int32_t* widths, const int32_t* numDims,
                 const int32_t* dims, const DataTypeId* dataTypes = nullptr,
                 const int32_t* complexSignals = nullptr) {
  SignalInfo si{};
  si.numSignals = numSignals;
  si.widths = widths;
  si.numDims = numDims;
  si.dims = dims;
  si.dataTypes = dataTypes;
  si.complexSignals = complexSignals;
  return si;
}

// Settings common to the hand-built cases: every step is logged and no state or output is named
// yet. Each case adds its own names, data pointers and signal descriptions before calling Start.
LogInfo BaseInfo(int32_t format, int32_t maxRows) {
  LogInfo info{};
  info.format = format;
  info.maxRows = maxRows;
  info.decimation = 1;
  info.namePrefix = "rt_";
  info.timeName = "tout";
  info.stateName = "";
  info.finalStateName = "";
  info.outputNames = "";
  return info;
}

// LoggingStart signals failure by a non-null result. The callers give up at once in that case and
// do not go on to LoggingUpdate or LoggingStop.
bool Start(LogInfo& info, double finalTime) {
  const char* status = nullptr;
  if (LoggingStart(&info, finalTime, kStep, &status) != nullptr) {
    std::fprintf(stderr, "LoggingStart failed: %s\n", status);
    return false;
  }
  return true;
}

// The model's own configuration: 2500 steps into a 1000-row buffer.
bool WriteModelTime() {
  LogInfo info;
  SetupLogInfo(info);
  if (!Start(info, 1372.0)) return false;
  // The buffer wraps, so the newest 1000 steps remain: n = 1500 to 2499, which is 1.5 to 2.499 in
  // time.
  for (int n = 0; n < 2500; ++n) {
    const double t = TimeOf(n);
    LoggingUpdate(&info, &t);
  }
  LoggingStop("tout.mat", &info);
  return true;
}

// Matrix format: states and final states side by side, outputs of several
// classes, one of them not logged, in a circular buffer of 7 rows.
bool WriteMatrixFormat() {
  // Ten steps into 7 rows drop steps 0 to 2 and leave 3 to 9, so the file also shows whether
  // wrapped rows are put back in order.
  constexpr int kSteps = 10;
  double x0[2];
  double x1[1];
  int16_t yint[2];
  double ycplx[4];  // two complex elements, real then imaginary
  uint8_t ybool[3];
  float ysingle[1];
  double ygrid[6];  // a 2 x 3 signal, column-major
  int32_t ycount[3];
  const void* statePtrs[] = {x0, x1};
  // Has one entry per name in outputNames, the null one standing for "skip". The outputs array
  // below has no entry for it, so from there on the indexes differ by one: ycplx is pointer 2 but
  // outputs[1].
  const void* outputPtrs[] = {yint, nullptr, ycplx, ybool, ysingle, ygrid, ycount};

  const int32_t stateWidths[] = {2, 1};
  const int32_t stateDims[] = {2, 1};
  SignalInfo states{};
  states.numSignals = 2;
  states.widths = stateWidths;
  states.dims = stateDims;

  const int32_t w2[] = {2}, w3[] = {3}, w1[] = {1}, w6[] = {6};
  const int32_t d2[] = {2}, d3[] = {3}, d1[] = {1}, grid[] = {2, 3}, nd2[] = {2};
  const DataTypeId tInt16[] = {kTypeInt16}, tBool[] = {kTypeBoolean}, tSingle[] = {kTypeSingle},
                   tInt32[] = {kTypeInt32};
  const int32_t complexOne[] = {1};
  SignalInfo outputs[6] = {};
  outputs[0] = Group(1, w2, nullptr, d2, tInt16, nullptr);
  outputs[1] = Group(1, w2, nullptr, d2, nullptr, complexOne);
  outputs[2] = Group(1, w3, nullptr, d3, tBool, nullptr);
  outputs[3] = Group(1, w1, nullptr, d1, tSingle, nullptr);
  // The only output here with two dimensions, so it needs nd2 to say that both entries of grid
  // belong to it. Its width 6 is 2 * 3.
  outputs[4] = Group(1, w6, nd2, grid, nullptr, nullptr);
  outputs[5] = Group(1, w3, nullptr, d3, tInt32, nullptr);

  LogInfo info = BaseInfo(0, 7);
  info.stateName = "xout";
  info.finalStateName = "xFinal";
  info.outputNames = "yint,skip,ycplx,ybool,ysingle,ygrid,ycount";
  info.statePtrs = statePtrs;
  info.outputPtrs = outputPtrs;
  info.stateSignalInfo = &states;
  info.outputSignalInfo = outputs;
  if (!Start(info, 1.0)) return false;
  for (int n = 0; n < kSteps; ++n) {
    // The logger reads the signals through the pointers set up above, so the arrays are refilled
    // in place, and this has to happen before LoggingUpdate is called for the step.
    x0[0] = n;
    x0[1] = n + 0.5;
    x1[0] = -n;
    yint[0] = static_cast<int16_t>(n);
    yint[1] = static_cast<int16_t>(-n);
    ycplx[0] = n;
    ycplx[1] = 2.0 * n;
    ycplx[2] = -n;
    ycplx[3] = 0.25;
    ybool[0] = static_cast<uint8_t>(n % 2);
    ybool[1] = 1;
    ybool[2] = 0;
    ysingle[0] = 0.5F * static_cast<float>(n);
    // In column-major order the element at row r and column c is 10 * n + r + 2 * c, so a
    // transposed result would show.
    for (int k = 0; k < 6; ++k) ygrid[k] = 10.0 * n + k;
    ycount[0] = n;
    // Reaches -900000 at n = 9, which does not fit in 16 bits, so a wrong element size cannot go
    // unnoticed.
    ycount[1] = -100000 * n;
    ycount[2] = 7;
    const double t = TimeOf(n);
    LoggingUpdate(&info, &t);
  }
  LoggingStop("matrix.mat", &info);
  return true;
}

// A growable multi-column variable that grew twice, then trimmed.
bool WriteGrowable() {
  // Far more steps than the final time of 0.002 passed to Start suggests: at 0.001 per step that
  // covers only steps 0 to 2. The buffer therefore has to grow while logging. Each column is a
  // different multiple of n, so mixed-up rows or columns stand out.
  constexpr int kSteps = 2100;
  double x[3];
  const void* statePtrs[] = {x};
  const int32_t widths[] = {3};
  const int32_t dims[] = {3};
  SignalInfo states = Group(1, widths, nullptr, dims);
  LogInfo info = BaseInfo(0, 0);
  info.stateName = "xgrow";
  info.statePtrs = statePtrs;
  info.stateSignalInfo = &states;
  if (!Start(info, 0.002)) return false;
  for (int n = 0; n < kSteps; ++n) {
    x[0] = n;
    x[1] = 2.0 * n;
    x[2] = 3.0 * n;
    const double t = TimeOf(n);
    LoggingUpdate(&info, &t);
  }
  LoggingStop("growable.mat", &info);
  return true;
}

// Converted elements: int16 scaled to double, doubles saturated to int8.
bool WriteConverted() {
  int16_t raw[1];
  double wide[3];
  const void* outputPtrs[] = {raw, wide};
  const int32_t w1[] = {1}, w3[] = {3}, d1[] = {1}, d3[] = {3};
  const DataTypeId tDouble[] = {kTypeDouble}, tInt8[] = {kTypeInt8};
  // Names the class to log as first and the class of the source second. The first must agree with
  // the dataTypes entry of the same signal, and the second with the array the output pointer
  // refers to, here raw.
  const DataConvert scaled[] = {{1, kTypeDouble, kTypeInt16, 0, 0, 0, 0.5, 2, 1.0}};
  const DataConvert narrowed[] = {{1, kTypeInt8, kTypeDouble, 0, 0, 0, 1.0, 0, 0.0}};
  SignalInfo outputs[2] = {};
  outputs[0] = Group(1, w1, nullptr, d1, tDouble, nullptr);
  outputs[0].dataConverts = scaled;
  outputs[1] = Group(1, w3, nullptr, d3, tInt8, nullptr);
  outputs[1].dataConverts = narrowed;
  LogInfo info = BaseInfo(0, 0);
  info.timeName = "";
  info.outputNames = "scaled,narrowed";
  info.outputPtrs = outputPtrs;
  info.outputSignalInfo = outputs;
  if (!Start(info, 0.004)) return false;
  for (int n = 0; n < 5; ++n) {
    raw[0] = static_cast<int16_t>(1000 * n);
    // The int8 range is -128 to 127: 100 at n = 1 still fits, 200 at n = 2 does not.
    wide[0] = 100.0 * n;   // saturates from n = 2
    // Covers the lower limit: -121 at n = 2 still fits, -181.5 at n = 3 does not.
    wide[1] = -60.5 * n;   // saturates from n = 3
    // Gives fractions of either sign, from -0.75 to 2.25, to exercise the conversion to an
    // integer, then a NaN in the last row. nanDouble has its value only after InitNonFinites,
    // which main calls first.
    wide[2] = n == 4 ? nanDouble : n - 0.75;
    const double t = TimeOf(n);
    LoggingUpdate(&info, &t);
  }
  LoggingStop("converted.mat", &info);
  return true;
}

// Structure format 1: states without time (labels, titles, plot styles),
// one output variable with a variable-size signal, and a structure with a
// block name created directly.
bool WriteStructFormat1() {
  double xa[2];
  double xb[6];
  const void* statePtrs[] = {xa, xb};
  const int32_t stateWidths[] = {2, 6};
  const int32_t stateNumDims[] = {1, 2};
  const int32_t stateDims[] = {2, 2, 3};
  const uint8_t stateVarDims[] = {0, 0};
  const char* labels[] = {"pack", ""};
  const char titles[] = "Pack stateGrid";
  // Cuts the titles without a separator: the first 10 characters are "Pack state", the next 4 are
  // "Grid". The lengths must add up to the text, so change both together.
  const int32_t titleLengths[] = {10, 4};
  // One style per element: 1 and 2 belong to the 2-element signal, 3 to 8 to the 2 x 3 one.
  const int32_t plotStyles[] = {1, 2, 3, 4, 5, 6, 7, 8};
  SignalInfo states{};
  states.numSignals = 2;
  states.widths = stateWidths;
  states.numDims = stateNumDims;
  states.dims = stateDims;
  states.isVarDims = stateVarDims;
  states.labels = labels;
  states.titles = titles;
  states.titleLengths = titleLengths;
  states.plotStyles = plotStyles;

  // Output: a fixed 1-element signal and a variable-size 3 x 2 signal.
  double ya[1];
  double yv[6];
  // The two current sizes are kept in integers of different width on purpose; curDimsSize gives 2
  // and 1 bytes so that each is read correctly.
  uint16_t rowsNow = 3;
  uint8_t colsNow = 2;
  const void* outputPtrs[] = {ya, yv};
  const int32_t outWidths[] = {1, 6};
  const int32_t outNumDims[] = {1, 2};
  const int32_t outDims[] = {1, 3, 2};
  const uint8_t outVarDims[] = {0, 1};
  // One entry per dimension over both signals. The fixed signal has no current size to follow,
  // hence its null pointer and size 0.
  const void* curDims[] = {nullptr, &rowsNow, &colsNow};
  const int32_t curDimsSize[] = {0, 2, 1};
  const char* outLabels[] = {"a", "v"};
  const int32_t outPlot[] = {0, 0, 0, 0, 0, 0, 0};
  SignalInfo outputs{};
  outputs.numSignals = 2;
  outputs.widths = outWidths;
  outputs.numDims = outNumDims;
  outputs.dims = outDims;
  outputs.isVarDims = outVarDims;
  outputs.currSigDims = curDims;
  outputs.currSigDimsSize = curDimsSize;
  outputs.labels = outLabels;
  // No titleLengths are given, so both signals carry the whole text.
  outputs.titles = "same";
  outputs.plotStyles = outPlot;

  LogInfo info = BaseInfo(1, 0);
  info.stateName = "xs";
  info.outputNames = "ys";
  info.statePtrs = statePtrs;
  info.outputPtrs = outputPtrs;
  info.stateSignalInfo = &states;
  info.outputSignalInfo = &outputs;
  if (!Start(info, 0.003)) return false;

  const char* status = nullptr;
  const int32_t w1[] = {1}, d1[] = {1};
  const char* bl[] = {"b"};
  SignalInfo named{};
  named.numSignals = 1;
  named.widths = w1;
  named.dims = d1;
  const uint8_t none[] = {0};
  named.isVarDims = none;
  named.labels = bl;
  // This structure is not among the states or outputs in info, so the loop below appends its rows
  // itself. The 1 after the name asks for a time member.
  StructLogVar* tagged = CreateStructLogVar(&info, 0.0, 0.003, kStep, &status, "tagged", 1, 0, 1,
                                            kStep, &named, "Plant/Battery Pack");
  if (tagged == nullptr) return false;

  for (int n = 0; n < 4; ++n) {
    xa[0] = n;
    xa[1] = -n;
    for (int k = 0; k < 6; ++k) xb[k] = 100.0 * n + k;
    ya[0] = 0.5 * n;
    // Current size of yv per step: 3x2, 2x2, 1x1, 0x2; source packed at that size.
    const uint16_t rows[] = {3, 2, 1, 0};
    const uint8_t cols[] = {2, 2, 1, 2};
    rowsNow = rows[n];
    colsNow = cols[n];
    // Only the leading elements count when the signal shrinks. At n = 1 the size is 2 x 2, so
    // yv[0] to yv[3], 10 to 13, form the value and the rest is not part of it; at n = 3 no element
    // is.
    for (int k = 0; k < 6; ++k) yv[k] = 10.0 * n + k;
    const double t = TimeOf(n);
    LoggingUpdate(&info, &t);
    // Runs from 7 to 10, unlike the simulation time t, so the structure's own time cannot be
    // confused with the logged one.
    const double tt = 7.0 + n;
    const double value = -1.0 * n;
    // Time and values are separate variables with their own row counts, so each step must append
    // one row to both or they no longer match.
    AppendLogVarRow(static_cast<LogVar*>(tagged->time), &tt, false);
    AppendLogVarRow(tagged->signals.values, &value, false);
  }
  LoggingStop("struct1.mat", &info);
  return true;
}

// Structure format 2: states with block names, state names and referenced
// model flags, one of them variable-size; two output variables in a circular
// buffer of 3 rows.
bool WriteStructFormat2() {
  double xa[1];
  double xv[4];
  // The current size is 32 bits wide here, matching the 4 in curDimsSize, so this case covers the
  // integer width that format 1 leaves out.
  uint32_t xvNow = 4;
  const void* statePtrs[] = {xa, xv};
  const int32_t widths[] = {1, 4};
  const int32_t dims[] = {1, 4};
  const uint8_t varDims[] = {0, 1};
  const void* curDims[] = {nullptr, &xvNow};
  const int32_t curDimsSize[] = {0, 4};
  const char* labels[] = {"soc", "cells"};
  const char* blocks[] = {"Plant/Integrator", nullptr};
  const char* stateNames[] = {"charge", "v"};
  const uint8_t crossRef[] = {0, 1};
  SignalInfo states{};
  states.numSignals = 2;
  states.widths = widths;
  states.dims = dims;
  states.isVarDims = varDims;
  states.currSigDims = curDims;
  states.currSigDimsSize = curDimsSize;
  states.labels = labels;
  states.blockNames = blocks;
  states.stateNames = stateNames;
  states.crossMdlRef = crossRef;

  int32_t o1[2];
  float o2[1];
  const void* outputPtrs[] = {o1, o2};
  const int32_t ow[] = {2}, od[] = {2}, ow1[] = {1}, od1[] = {1};
  const uint8_t fixed[] = {0};
  const DataTypeId tInt32[] = {kTypeInt32}, tSingle[] = {kTypeSingle};
  const char* l1[] = {"first"};
  const char* l2[] = {"second"};
  const char* b1[] = {"Out1"};
  const char* b2[] = {"Out2"};
  SignalInfo outputs[2] = {};
  // Each output variable has its own one-signal description, in contrast to the states, where one
  // description covers two signals. The order must match both outputNames and outputPtrs.
  outputs[0] = Group(1, ow, nullptr, od, tInt32, nullptr);
  outputs[0].isVarDims = fixed;
  outputs[0].labels = l1;
  outputs[0].blockNames = b1;
  outputs[1] = Group(1, ow1, nullptr, od1, tSingle, nullptr);
  outputs[1].isVarDims = fixed;
  outputs[1].labels = l2;
  outputs[1].blockNames = b2;

  // Five steps into 3 rows leave steps 2, 3 and 4, so the recorded sizes of the second state must
  // wrap along with its values: 2, 4 and 3 remain.
  LogInfo info = BaseInfo(2, 3);
  info.stateName = "xs";
  info.finalStateName = "xf";
  info.outputNames = "o1,o2";
  info.statePtrs = statePtrs;
  info.outputPtrs = outputPtrs;
  info.stateSignalInfo = &states;
  info.outputSignalInfo = outputs;
  if (!Start(info, 1.0)) return false;
  for (int n = 0; n < 5; ++n) {
    xa[0] = 0.25 * n;
    xvNow = static_cast<uint32_t>(4 - n % 3);  // 4, 3, 2, 4, 3
    // Fills all 4 elements at each step, though only the first xvNow are current. At n = 2 that is
    // 2 and 2.125.
    for (int k = 0; k < 4; ++k) xv[k] = n + 0.125 * k;
    o1[0] = n;
    o1[1] = 2 * n;
    o2[0] = 1.5F * static_cast<float>(n);
    const double t = TimeOf(n);
    LoggingUpdate(&info, &t);
  }
  LoggingStop("struct2.mat", &info);
  return true;
}

}  // namespace
}  // namespace kivra::internal
// Returns 2 for wrong usage or an unusable directory, 1 if a case failed, and 0 otherwise. The
// directory given is deleted with everything in it before use, so it must hold nothing worth
// keeping.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_mat_cases <output directory>\n");
    return 2;
  }
  // Files of an earlier run must not stand in for files this run failed to write.
  std::error_code ec;
  std::filesystem::remove_all(argv[1], ec);
  std::filesystem::create_directories(argv[1], ec);
  // The cases pass bare file names to LoggingStop, so the working directory decides where the
  // files go.
  if (ec || chdir(argv[1]) != 0) {
    std::fprintf(stderr, "write_mat_cases: cannot use directory %s\n", argv[1]);
    return 2;
  }
  // Must come before the cases, because WriteConverted logs nanDouble.
  kivra::internal::InitNonFinites(sizeof(double));
  // Stops at the first case that fails. The later files are then absent, and since the directory
  // was emptied, no older ones can take their place.
  const bool ok = kivra::internal::WriteModelTime() && kivra::internal::WriteMatrixFormat() &&
                  kivra::internal::WriteGrowable() && kivra::internal::WriteConverted() &&
                  kivra::internal::WriteStructFormat1() && kivra::internal::WriteStructFormat2();
  return ok ? 0 : 1;
}
