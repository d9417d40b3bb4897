/*
 * Holds the default instance and rebuilds an instance's model record for a new run.
 * RegisterInstance zeroes the record behind its instance link, then wires the solver, tasks, data
 * areas, data map and exchange block to storage inside the same instance. The solver and the block
 * services get addresses of fields, not copies, so they follow later changes to the record.
 * ModelRegister applies this to the default instance.
 */
#include <cstddef>
#include <cstring>

#include "datamap/data_map_info.h"
#include "logging/logging.h"
#include "model/step_size.h"
#include "support/non_finites.h"
#include "runtime/instance.h"
#include "runtime/sim_model.h"

namespace kivra::internal {

// The exports' instance. Constant-initialized, so the references below are
// valid before any code runs.
Instance defaultInstance;

namespace {

void WireSolver(SimModel& m) {
  SolverState& s = m.solver;
  // These are addresses of fields, so it does not matter that taskTimesRef, taskStep0 and
  // contStateCount get their values later in the registration. They also tie the solver to this
  // record's place in memory: a copied record would still point into the old one.
  s.majorStepRef = &m.majorStep;
  s.derivTargetRef = &m.derivTarget;
  s.stepSizeRef = &m.taskStep0;
  s.stateCountRef = &m.contStateCount;
  s.statesRef = &m.states;
  s.timeRef = &m.taskTimesRef;
  s.errorStatusRef = &m.errorStatus;
  s.model = &m;
  // Rk3Step relies on this order: row 0 keeps the states from the start of the step, rows 1 to 3
  // the derivatives of its three stages.
  m.intgWorkTable[0] = m.intgSaved;
  m.intgWorkTable[1] = m.intgDeriv[0];
  m.intgWorkTable[2] = m.intgDeriv[1];
  m.intgWorkTable[3] = m.intgDeriv[2];
  s.intgWork = m.intgWorkTable;
  m.majorStep = 1;
  s.solverName = "rk3";
  m.solverRef = &m.solver;
}

void SetSampleTimes(SimModel& m) {
  m.sampleTaskIdsRef = m.sampleTaskIds;
  m.sampleTaskIds[0] = 0;
  m.sampleTaskIds[1] = 1;
  m.sampleTimesRef = m.sampleTimes;
  m.sampleOffsetsRef = m.sampleOffsets;
  m.sampleTimes[0] = 0.0;
  m.sampleTimes[1] = kStepSeconds;
  m.sampleOffsets[0] = 0.0;
  m.sampleOffsets[1] = 0.0;
  m.taskTimesRef = m.taskTimes;
  m.sampleHitsRef = m.sampleHits;
  m.sampleHits[0] = 1;
  m.sampleHits[1] = 1;
}

void AttachDataAreas(Instance& instance) {
  SimModel& m = instance.model;
  m.signals = &instance.signals;
  // The three areas lie outside the record, so clearing the record does not reach them.
  std::memset(&instance.signals, 0, sizeof instance.signals);
  m.states = &instance.states;
  std::memset(&instance.states, 0, sizeof instance.states);
  m.work = &instance.work;
  std::memset(&instance.work, 0, sizeof instance.work);
}

void FillServices(SimModel& m) {
  BlockServices& b = m.services;
  b.errorStatusRef = &m.errorStatus;
  b.sampleTimeCountRef = &m.sampleTimeCount;
  b.taskTimeRefs = m.taskTimeRefs;
  b.startTimeRef = &m.startTime;
  b.finalTimeRef = &m.finalTime;
  b.baseStepRef = &m.baseStep;
  b.sampleHitsRef = &m.sampleHitsRef;
  b.solverRef = &m.solverRef;
  m.servicesRef = &m.services;
  m.taskTimeRefs[0] = &m.taskTimes[0];
  m.taskTimeRefs[1] = &m.taskTimes[1];
}

}  // namespace

double (&hostInputs)[kHostBufferSize] = defaultInstance.exchange.inputs;
double (&hostOutputs)[kHostBufferSize] = defaultInstance.exchange.outputs;
RunStatus& runStatus = defaultInstance.status;

SimModel& ModelInstance() { return defaultInstance.model; }

LogInfo& ModelLogInfo() { return defaultInstance.logInfo; }

SimModel* ModelRegister() { return RegisterInstance(defaultInstance); }

SimModel* RegisterInstance(Instance& instance) {
  SimModel& m = instance.model;
  InitNonFinites(sizeof(double));
  // Everything but the link to the instance, which never changes once set:
  // a step on another thread reads it to find the in-step counter while a
  // start rebuilds the record (and is then refused by that counter).
  static_assert(offsetof(SimModel, instance) == 0);
  std::memset(reinterpret_cast<unsigned char*>(&m) + sizeof m.instance, 0,
              sizeof m - sizeof m.instance);
  // Stored only when it differs, so registering again does not write a field another thread may be
  // reading.
  if (m.instance != &instance) m.instance = &instance;
  WireSolver(m);
  SetSampleTimes(m);
  // startTime is not set here: it stays 0 from the clearing, the one value InitTimingEngine
  // accepts.
  m.finalTime = 1372.0;
  m.taskStep0 = kStepSeconds;
  m.taskStep1 = kStepSeconds;
  m.firstInit = 1;
  m.logInfo = &instance.logInfo;
  SetupLogInfo(*m.logInfo);
  m.baseStep = kStepSeconds;
  m.solver.fixedStep = kStepSeconds;
  AttachDataAreas(instance);
  m.params = &BuiltInBatteryParameters();
  // Must follow AttachDataAreas, because m.signals is still null until then.
  InitDataMap(m.dataMapInfo, m.dataAddresses, m.signals);
  FillServices(m);
  SetupHarnessBlock(m);
  m.contStateCount = kStateCount;
  m.sampleTimeCount = 2;
  return &m;
}

}  // namespace kivra::internal
