// The host exchange block "Host Model (Master)": the child block through which
// values cross between the host's exchange buffers and the model's signals.
#pragma once

#include <cstdint>

#include "model/variables.h"

namespace kivra::internal {

struct SimModel;
struct BlockServices;
struct HarnessBlock;

struct HarnessMethods {
  void (*initSizes)(HarnessBlock* block);
  void (*initSampleTimes)(HarnessBlock* block);
  void (*start)(HarnessBlock* block);
  void (*outputs)(HarnessBlock* block, int32_t taskId);
  void (*update)(HarnessBlock* block, int32_t taskId);
  void (*terminate)(HarnessBlock* block);
};

// A port: its width, then its signal side. The input port reads model signals
// through signalRefs; the output port writes the vector signal.
struct PortRecord {
  int32_t width;
  const double* const* signalRefs;
  double* signal;
};

struct HarnessBlock {
  const char* name;
  const char* path;
  HarnessBlock* parent;
  HarnessBlock* root;
  int32_t contStateCount;
  int32_t discStateCount;
  int32_t outputPortCount;
  int32_t inputPortCount;
  int32_t sampleTimeCount;
  int32_t expectedParamCount;
  int32_t realWorkCount;
  int32_t intWorkCount;
  int32_t pointerWorkCount;
  int32_t versionStamp;
  SimModel* model;
  PortRecord* inputPort;
  PortRecord* outputPort;
  int32_t paramCount;
  const double* const* params;
  BlockServices** servicesRef;
  double* sampleTime;
  double* sampleOffset;
  int32_t* sampleTaskId;
  HarnessMethods methods;
};

inline constexpr int32_t kHarnessVersionStamp = 8480229;

void HarnessInitSizes(HarnessBlock* block);
void HarnessInitSampleTimes(HarnessBlock* block);
void HarnessStart(HarnessBlock* block);
void HarnessOutputs(HarnessBlock* block, int32_t taskId);
void HarnessUpdate(HarnessBlock* block, int32_t taskId);
void HarnessTerminate(HarnessBlock* block);
void InstallHarnessMethods(HarnessBlock* block);

// Builds the block inside the model record (registration's last wiring step).
void SetupHarnessBlock(SimModel& model);

// The error status the block sees through its services reference.
const char* HarnessErrorStatus(const HarnessBlock* block);

}  // namespace kivra::internal