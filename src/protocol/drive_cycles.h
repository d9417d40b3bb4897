// Run steps played by the cycle player (src/drive): the cycle file read row
// by row, the inputs of each model step from its schedule, a power_kW column
// turned into current as a plain cycle run does it.
#pragma once

#include "drive/cycle_file.h"
#include "drive/input_schedule.h"
#include "drive/power_demand.h"
#include "protocol/runner.h"

namespace kivra::internal::protocol {

struct DriveCycleOptions {
  drive::CycleFileOptions file;
  drive::Interpolation interpolation = drive::Interpolation::kHold;
  drive::PowerLimits limits = drive::PowerLimits::kClip;
};

// Opens each Run step's file when the run starts (reading every row once to
// check it); throws drive::InputError naming file:line:column.
CycleLoader DriveCycleLoader(DriveCycleOptions options = {});

}  // namespace kivra::internal::protocol
