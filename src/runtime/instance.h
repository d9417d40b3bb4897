// One instance of the model: every piece of storage a run needs. The eleven
// exports use the default instance; the public API creates as many as its
// callers ask for. Instances share nothing that changes.
#pragma once

#include "runtime/host_buffers.h"
#include "runtime/run_status.h"
#include "logging/log_info.h"
#include "model/battery_records.h"
#include "runtime/sim_model.h"

namespace kivra::internal {

struct Instance {
  SimModel model{};
  BatterySignals signals{};
  BatteryStates states{};
  BatteryWork work{};
  LogInfo logInfo{};
  RunStatus status;
  ExchangeBuffers exchange{};
};

// The instance behind the eleven exports, and its parts by the names the
// exports and the logging engine use. Its address is a constant: a step
// finds it without reading the model record, which a start rewrites.
extern Instance defaultInstance;
inline Instance& DefaultInstance() { return defaultInstance; }
LogInfo& ModelLogInfo();
extern double (&hostInputs)[kHostBufferSize];
extern double (&hostOutputs)[kHostBufferSize];
extern RunStatus& runStatus;

// Clears the instance's model record and data areas and rebuilds them
// (registration); the exchange buffers, the status and a running log are
// left to the caller. Never fails.
SimModel* RegisterInstance(Instance& instance);

}  // namespace kivra::internal