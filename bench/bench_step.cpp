// Cost of one host step, of the battery's output routine alone, and of each
// lookup routine on the model's own tables.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "interface/kivra_battery.h"
#include "model/battery_model.h"
#include "model/battery_tables.h"
#include "model/lookup_routines.h"
#include "step_profile.h"

namespace kivra::internal::bench {
namespace {

using T = BatteryTables;

// Times whole steps through the gt_sim calls on the square-wave profile. The current stays the
// same for 1000 steps at a time, so work that depends only on the current may repeat from step to
// step, unlike in BM_AdvanceRamp.
void BM_Advance(benchmark::State& state) {
  // Must outlive gt_sim_terminate below: its destructor restores the working directory and deletes
  // whatever the run wrote there.
  ScratchDirectory dir;
  if (gt_sim_initialize() != 0) state.SkipWithError("initialize failed");
  std::array<double, kInputCount> in = ProfileInputs();
  double out[kOutputCount];
  double h = 0;
  uint64_t step = 0;
  for (auto _ : state) {
    in[kCurrent1A] = ProfileCurrent(step++);
    gt_sim_advance(in.data(), kInputCount, out, kOutputCount, &h);
    benchmark::DoNotOptimize(out);
  }
  gt_sim_terminate();
}
BENCHMARK(BM_Advance);

// The same with a current that is new on every step (a ramp from 40 A
// discharge to 35 A charge and back over 2 s), as a host interpolating its
// drive cycle sends it: nothing derived from the current carries over from
// one step to the next.
void BM_AdvanceRamp(benchmark::State& state) {
  ScratchDirectory dir;
  if (gt_sim_initialize() != 0) state.SkipWithError("initialize failed");
  std::array<double, kInputCount> in = ProfileInputs();
  double out[kOutputCount];
  double h = 0;
  uint64_t step = 0;
  for (auto _ : state) {
    const double phase = static_cast<double>(step++ % 2000) / 1000.0;  // 0 ... 2
    // The two halves meet at -35 A, so the ramp has no jump. Step 500 gives phase 0.5 and 2.5 A,
    // step 1000 gives -35 A, step 1500 gives 2.5 A again, and step 1999 gives 39.925 A just before
    // the wrap to 40 A.
    in[kCurrent1A] = phase < 1.0 ? 40.0 - 75.0 * phase : -35.0 + 75.0 * (phase - 1.0);
    gt_sim_advance(in.data(), kInputCount, out, kOutputCount, &h);
    benchmark::DoNotOptimize(out);
  }
  gt_sim_terminate();
}
BENCHMARK(BM_AdvanceRamp);

void BM_BatteryOutputs(benchmark::State& state) {
  BatterySignals sig{};
  BatteryStates x{};
  BatteryWork work{};
  uint8_t firstInit = 1;
  BatteryStart(x, work, firstInit);
  const std::array<double, kInputCount> in = ProfileInputs();
  for (int k = 0; k < kInputCount; ++k) sig.host_in[k] = in[k];
  // One output pass and one discrete update run before the clock starts, keeping first-pass work
  // out of the timing. The loop then repeats the output routine alone, with no update or
  // integration between calls.
  BatteryOutputs(BuiltInBatteryParameters(), sig, x, work, true);
  BatteryDiscreteUpdate(sig, work, true);
  uint64_t step = 0;
  for (auto _ : state) {
    sig.host_in[kCurrent1A] = ProfileCurrent(step++);
    BatteryOutputs(BuiltInBatteryParameters(), sig, x, work, true);
    benchmark::DoNotOptimize(sig);
  }
}
BENCHMARK(BM_BatteryOutputs);

// Inputs sweeping each breakpoint range and a little beyond.
std::vector<double> Sweep(double lo, double hi) {
  std::vector<double> v;
  // Both ends are included: k = 0 gives lo and k = 1023 gives hi. A lo above hi gives a falling
  // sweep. The size is a power of two so that callers can wrap their index with & 1023.
  for (int k = 0; k < 1024; ++k) v.push_back(lo + (hi - lo) * k / 1023.0);
  return v;
}

void BM_BinarySearchIndex(benchmark::State& state) {
  // Neighbouring inputs differ by only about 0.0005, so successive searches look for nearly the
  // same position.
  const std::vector<double> u = Sweep(0.31, 0.79);
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(BinarySearchIndex(u[k++ & 1023], T::imp_soc_bp, 5, 10));
  }
}
BENCHMARK(BM_BinarySearchIndex);

void BM_PrelookupClip(benchmark::State& state) {
  const std::vector<double> u = Sweep(-220, 0);
  size_t k = 0;
  for (auto _ : state) {
    double f;
    benchmark::DoNotOptimize(PrelookupClip(u[k++ & 1023], T::imp_current_bp, 5, &f));
    // The fraction comes back through the pointer, so it needs its own guard besides the returned
    // index.
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_PrelookupClip);

void BM_Interp3dPrelooked(benchmark::State& state) {
  const std::vector<double> current = Sweep(-220, 0);
  const std::vector<double> soc = Sweep(0.2, 0.9);
  std::vector<std::array<uint32_t, 3>> index(1024);
  std::vector<std::array<double, 3>> fraction(1024);
  // Indices and fractions are worked out ahead, so the timed loop holds the interpolation without
  // the searches. Temperature is fixed at 25, so only current and SOC vary.
  for (size_t k = 0; k < 1024; ++k) {
    index[k][0] = PrelookupClip(current[k], T::imp_current_bp, 5, &fraction[k][0]);
    index[k][1] = PrelookupClip(soc[k], T::imp_soc_bp, 10, &fraction[k][1]);
    index[k][2] = PrelookupClip(25, T::imp_temp_bp, 1, &fraction[k][2]);
  }
  size_t k = 0;
  for (auto _ : state) {
    const size_t j = k++ & 1023;
    benchmark::DoNotOptimize(Interp3dPrelooked(index[j].data(), fraction[j].data(),
                                               T::rs_dis_ohm.data(), T::imp_strides));
  }
}
BENCHMARK(BM_Interp3dPrelooked);

void BM_Lookup1dCached(benchmark::State& state) {
  const std::vector<double> u = Sweep(-35, 60);
  // Kept across iterations, so each lookup receives what the previous one left. The sweep rises
  // steadily, except for the jump from 60 back to -35 every 1024 calls.
  uint32_t cache = 0;
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Lookup1dCached(u[k++ & 1023], T::plim_ktemp_bp, T::plim_ktemp_chg, &cache, 9));
  }
}
BENCHMARK(BM_Lookup1dCached);

void BM_Lookup2dExtrap(benchmark::State& state) {
  const std::vector<double> temp = Sweep(-40, 50);
  // SOC falls while temperature rises, so the points cross the table diagonally, from (-40, 1.05)
  // to (50, -0.05).
  const std::vector<double> soc = Sweep(1.05, -0.05);
  size_t k = 0;
  for (auto _ : state) {
    const size_t j = k++ & 1023;
    benchmark::DoNotOptimize(Lookup2dExtrap(temp[j], soc[j], T::ocv_temp_bp, T::ocv_soc_bp,
                                            T::ocv_dis_V, T::ocv_max_index, T::ocv_stride));
  }
}
BENCHMARK(BM_Lookup2dExtrap);

}  // namespace
}  // namespace kivra::internal::bench
