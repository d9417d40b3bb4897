// Many instances stepped together: lanes in blocks of kWidth, each lane with
// its own inputs, states and parameter set (all sets of the same table
// sizes). Every lane computes what an instance of the same set fed the
// same inputs computes, bit for bit, and its run moves to and from an
// instance (the model clocks, signals, states, work memory and exchange
// values; not the log, which lanes do not keep).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/battery_parameters.h"
#include "runtime/instance.h"
#include "runtime/lane_storage.h"

namespace kivra::internal::lanes {

// Which kernel steps the blocks.
enum class Kernel { kPortable, kAvx2 };

// The kernel this build and CPU allow: AVX2 when the build has it, the CPU
// supports it and the environment variable KIVRA_LANES_PORTABLE is not set
// to a non-empty value other than "0".
Kernel BestKernel();

class LaneEngine {
 public:
  // One set per lane (at least one lane). "" when built, else why not.
  std::string Build(const std::vector<const BatteryParameters*>& sets, Kernel kernel);

  // Every lane back to the start of a run (time 0, default inputs).
  void Reset();

  // n steps; inputs n x lanes x kInputCount, outputs (may be null)
  // n x lanes x kOutputCount.
  void Step(const double* inputs, double* outputs, int64_t n);

  int32_t lanes() const { return laneCount_; }
  Kernel kernel() const { return kernel_; }
  uint64_t steps() const { return steps_; }
  const BatteryParameters& set(int32_t lane) const { return *sets_[lane]; }

  // Lane's records as an instance holds them.
  void Read(int32_t lane, BatterySignals& sig, BatteryStates& x, BatteryWork& work) const;
  const double* inputs(int32_t lane) const { return &lastInputs_[lane * kInputCount]; }
  const double* outputs(int32_t lane) const { return &lastOutputs_[lane * kOutputCount]; }

  // The lane's run into the instance's model records and exchange values,
  // and back. Copying in needs the instance's clock to be the lanes' clock.
  void CopyTo(int32_t lane, Instance& instance) const;
  bool SameClock(const Instance& instance) const;
  void CopyFrom(int32_t lane, const Instance& instance);

 private:
  void Write(int32_t lane, const BatterySignals& sig, const BatteryStates& x,
             const BatteryWork& work);
  StoredParams Interleave(int32_t block);

  struct Clock {
    uint32_t tick0 = 0, tick0High = 0, tick1 = 0, tick1High = 0;
    double taskTimes[2] = {0.0, 0.0};
    double stopTime = 0.0;
  };

  Kernel kernel_ = Kernel::kPortable;
  int32_t laneCount_ = 0;
  int32_t blockCount_ = 0;
  uint64_t steps_ = 0;
  Clock clock_;
  std::vector<const BatteryParameters*> sets_;
  std::vector<std::vector<double>> tables_;  // node-by-node copies of every table
  std::vector<StoredParams> params_;
  std::vector<StoredBlock> blocks_;
  std::vector<uint8_t> allRepeat_;
  std::vector<StoredMask> impTempTracked_;
  std::vector<double> lastInputs_;
  std::vector<double> lastOutputs_;
};

}  // namespace kivra::internal::lanes
