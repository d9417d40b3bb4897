// The model's runtime record. It lives inside an instance (runtime/instance.h)
// and is rebuilt from zero by every registration.
#pragma once

#include <cstdint>

#include "datamap/data_map_info.h"
#include "runtime/harness_block.h"
#include "model/battery_parameters.h"
#include "model/battery_records.h"

namespace kivra::internal {

struct Instance;
struct LogInfo;
struct SimModel;

// What the integrator sees of the model.
struct SolverState {
  SimModel* model;
  int32_t* majorStepRef;
  double* const* intgWork;  // intgSaved, intgDeriv[0], [1], [2]
  const char* solverName;
  double stopTime;
  const double* stepSizeRef;
  double fixedStep;
  double** derivTargetRef;
  double* const* timeRef;  // -> the reference to taskTimes; element 0 is the model time
  const int32_t* stateCountRef;
  BatteryStates* const* statesRef;
  const char** errorStatusRef;
};

// What a child block may see of the model.
struct BlockServices {
  const char** errorStatusRef;
  const int32_t* sampleTimeCountRef;
  double* const* taskTimeRefs;
  const double* startTimeRef;
  const double* finalTimeRef;
  const double* baseStepRef;
  int32_t* const* sampleHitsRef;
  SolverState* const* solverRef;
};

struct SimModel {
  Instance* instance;  // the instance this record belongs to
  HarnessBlock* const* childBlocks;
  const char* errorStatus;
  LogInfo* logInfo;
  SolverState solver;
  SolverState* solverRef;
  BlockServices services;
  BlockServices* servicesRef;
  double* taskTimeRefs[2];

  // The exchange block and the storage it refers to.
  HarnessBlock harnessBlock;
  HarnessBlock* childBlockTable[1];
  PortRecord harnessInputPort;
  PortRecord harnessOutputPort;
  const double* harnessSignalRefs[kOutputCount];
  double harnessSampleTime;
  double harnessSampleOffset;
  int32_t harnessSampleTaskId;

  DataMapInfo dataMapInfo;
  void* dataAddresses[kMappedSignalCount];

  const BatteryParameters* params;
  BatterySignals* signals;
  BatteryStates* states;
  double* derivTarget;
  double intgSaved[kStateCount];
  double intgDeriv[3][kStateCount];
  double* intgWorkTable[4];
  BatteryWork* work;

  int32_t contStateCount;
  int32_t sampleTimeCount;
  double baseStep;
  uint32_t tick0;
  uint32_t tick0High;
  double taskStep0;
  uint32_t tick1;
  uint32_t tick1High;
  double taskStep1;
  uint8_t firstInit;
  double startTime;
  double finalTime;
  void* timingEngineData;
  int32_t majorStep;

  double* sampleTimesRef;
  double* sampleOffsetsRef;
  int32_t* sampleTaskIdsRef;
  int32_t* sampleHitsRef;
  double* taskTimesRef;

  double sampleTimes[2];
  double sampleOffsets[2];
  int32_t sampleTaskIds[2];
  int32_t sampleHits[2];
  double taskTimes[2];
};

inline constexpr const char* kModelName = "KIVRA_Battery";

// The default instance's model record (the one the exports drive).
SimModel& ModelInstance();

// Clears and rebuilds the default instance's model record; never fails.
SimModel* ModelRegister();

}  // namespace kivra::internal