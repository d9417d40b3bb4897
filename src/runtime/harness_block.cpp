/*
 * Wires and runs the exchange block that moves values between an instance's host buffers and its
 * model signals. SetupHarnessBlock builds the block inside the SimModel, with its ports,
 * parameters and method table, then calls the two init methods through that table. HarnessOutputs
 * copies host inputs into the model's host_in vector, and HarnessUpdate sends the output signals
 * the other way. Both reach the buffers through block->model->instance, so that pointer must be
 * set before either runs.
 */
#include "runtime/harness_block.h"

#include <cstring>

#include "runtime/host_buffers.h"
#include "runtime/instance.h"
#include "runtime/sim_model.h"

namespace kivra::internal {

namespace {

// HarnessInitSizes takes a port width from the third entry: 13 values go to the host and 14 come
// from it.
constexpr double kToHostWidthParam[3] = {1.0, 1.0, double{kOutputCount}};
constexpr double kFromHostWidthParam[3] = {1.0, 1.0, double{kInputCount}};
constexpr const double* kHarnessParams[2] = {kToHostWidthParam, kFromHostWidthParam};

// Keeps a width usable as a loop bound within the exchange buffers: -3 gives 0, 14 stays 14 and
// 600 gives 512.
int32_t ClippedWidth(const PortRecord* port) {
  const int32_t w = port->width;
  if (w < 0) return 0;
  return w > kHostBufferSize ? kHostBufferSize : w;
}

}  // namespace

void HarnessInitSizes(HarnessBlock* block) {
  block->expectedParamCount = 2;
  // On a mismatch the ports keep their widths, and expectedParamCount, already set, tells the
  // caller which count was wanted.
  if (block->paramCount != block->expectedParamCount) return;
  block->contStateCount = 0;
  block->discStateCount = 0;
  const int32_t toHost = static_cast<int32_t>(block->params[0][2]);
  const int32_t fromHost = static_cast<int32_t>(block->params[1][2]);
  block->inputPortCount = 1;
  block->inputPort->width = toHost;
  block->outputPortCount = 1;
  block->outputPort->width = fromHost;
  block->sampleTimeCount = 1;
  block->realWorkCount = 0;
  block->intWorkCount = 0;
  block->pointerWorkCount = 0;
}

void HarnessInitSampleTimes(HarnessBlock* block) {
  *block->sampleTime = -1.0;
  *block->sampleOffset = 0.0;
}

void HarnessStart(HarnessBlock* /*block*/) {}

// The port's signal vector never overlaps the exchange buffers, so the
// values go straight across without an intermediate copy.
void HarnessOutputs(HarnessBlock* block, int32_t /*taskId*/) {
  PortRecord* port = block->outputPort;
  ReadHostInputs(block->model->instance->exchange, port->signal, ClippedWidth(port));
}

void HarnessUpdate(HarnessBlock* block, int32_t /*taskId*/) {
  const PortRecord* port = block->inputPort;
  const int32_t n = ClippedWidth(port);
  SimModel& m = *block->model;
  ExchangeBuffers& exchange = m.instance->exchange;
  // Both the width and the ref array must be the ones SetupHarnessBlock installed; any other
  // wiring is read ref by ref below.
  if (n == kOutputCount && port->signalRefs == m.harnessSignalRefs) {
    // The usual wiring: the values go from the signals to the buffer directly.
    WriteOutputs(*m.signals, exchange.outputs);
    return;
  }
  const double* const* refs = port->signalRefs;
  double staging[kHostBufferSize];
  for (int32_t i = 0; i < n; ++i) staging[i] = *refs[i];
  WriteHostOutputs(exchange, staging, n);
}

void HarnessTerminate(HarnessBlock* /*block*/) {}

void InstallHarnessMethods(HarnessBlock* block) {
  block->methods.initSizes = HarnessInitSizes;
  block->methods.initSampleTimes = HarnessInitSampleTimes;
  block->methods.start = HarnessStart;
  block->methods.outputs = HarnessOutputs;
  block->methods.update = HarnessUpdate;
  block->methods.terminate = HarnessTerminate;
}

// Follows the references on each call, so a status set later is seen without rewiring the block.
const char* HarnessErrorStatus(const HarnessBlock* block) {
  return *(*block->servicesRef)->errorStatusRef;
}

void SetupHarnessBlock(SimModel& m) {
  HarnessBlock* block = &m.harnessBlock;
  std::memset(static_cast<void*>(block), 0, sizeof *block);
  m.harnessInputPort = PortRecord{};
  m.harnessOutputPort = PortRecord{};
  m.childBlockTable[0] = block;
  m.childBlocks = m.childBlockTable;

  m.harnessSampleTime = 0.0;
  m.harnessSampleOffset = 0.0;
  m.harnessSampleTaskId = 0;
  block->sampleTime = &m.harnessSampleTime;
  block->sampleOffset = &m.harnessSampleOffset;
  block->sampleTaskId = &m.harnessSampleTaskId;
  block->servicesRef = &m.servicesRef;

  block->inputPortCount = 1;
  block->inputPort = &m.harnessInputPort;
  GatherOutputRefs(m.harnessSignalRefs, *m.signals);
  m.harnessInputPort.signalRefs = m.harnessSignalRefs;
  m.harnessInputPort.width = kOutputCount;

  block->outputPortCount = 1;
  block->outputPort = &m.harnessOutputPort;
  m.harnessOutputPort.width = kInputCount;
  m.harnessOutputPort.signal = m.signals->host_in;

  block->name = "Host Model (Master)";
  block->path = "KIVRA_Battery/Host Model (Master)";
  block->model = &m;
  block->parent = nullptr;
  block->root = block;
  block->versionStamp = kHarnessVersionStamp;

  block->paramCount = 2;
  block->params = kHarnessParams;

  InstallHarnessMethods(block);
  // Needs the wiring above: initSizes writes widths through the port pointers and returns early
  // unless paramCount is 2. The -1.0 that initSampleTimes stores is then replaced by 0.0.
  block->methods.initSizes(block);
  block->methods.initSampleTimes(block);

  *block->sampleTime = 0.0;
  *block->sampleOffset = 0.0;
  *block->sampleTaskId = 0;
}

}  // namespace kivra::internal
