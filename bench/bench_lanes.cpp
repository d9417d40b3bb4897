// Pack-steps per second: one instance's batch step against lanes of many
// packs, in the vector code and the portable code, on the dynamic profile
// (each lane's current shifted by a few steps, so that lanes charge and
// discharge at the same step). Counter pack_step: seconds per pack-step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kivra/kivra.h"
#include "step_profile.h"

namespace kivra::internal::bench {
namespace {

constexpr int64_t kSteps = 1000;

std::vector<double> Rows(int32_t lanes, uint64_t from) {
  const auto row = ProfileInputs();
  std::vector<double> in;
  in.reserve(static_cast<size_t>(kSteps * lanes * kInputCount));
  for (int64_t k = 0; k < kSteps; ++k) {
    for (int32_t l = 0; l < lanes; ++l) {
      for (int i = 0; i < kInputCount; ++i) {
        in.push_back(i == kCurrent1A ? ProfileCurrent(from + k + 137 * l) : row[i]);
      }
    }
  }
  return in;
}

void Count(benchmark::State& state, int64_t packSteps) {
  state.counters["pack_step"] = benchmark::Counter(
      static_cast<double>(packSteps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ScalarBatchStep(benchmark::State& state) {
  kivra_instance* pack = nullptr;
  if (kivra_create(nullptr, &pack) != KIVRA_OK) state.SkipWithError("create failed");
  const std::vector<double> in = Rows(1, 0);
  std::vector<double> out(static_cast<size_t>(kSteps * kOutputCount));
  int64_t packSteps = 0;
  for (auto _ : state) {
    kivra_step_batch(pack, in.data(), out.data(), kSteps, nullptr);
    benchmark::DoNotOptimize(out.data());
    packSteps += kSteps;
  }
  Count(state, packSteps);
  kivra_destroy(pack);
}
BENCHMARK(BM_ScalarBatchStep);

void LanesStep(benchmark::State& state, uint32_t flags) {
  const auto lanesCount = static_cast<int32_t>(state.range(0));
  kivra_lanes* lanes = nullptr;
  if (kivra_lanes_create(lanesCount, nullptr, flags, &lanes) != KIVRA_OK) {
    state.SkipWithError("create failed");
    return;
  }
  const std::vector<double> in = Rows(lanesCount, 0);
  std::vector<double> out(static_cast<size_t>(kSteps * lanesCount * kOutputCount));
  int64_t packSteps = 0;
  for (auto _ : state) {
    kivra_lanes_step(lanes, in.data(), out.data(), kSteps);
    benchmark::DoNotOptimize(out.data());
    packSteps += kSteps * lanesCount;
  }
  Count(state, packSteps);
  state.counters["vectorized"] = kivra_lanes_vectorized(lanes);
  kivra_lanes_destroy(lanes);
}

void BM_LanesStep(benchmark::State& state) { LanesStep(state, 0); }
BENCHMARK(BM_LanesStep)->Arg(4)->Arg(64);

void BM_LanesStepPortable(benchmark::State& state) { LanesStep(state, KIVRA_LANES_PORTABLE); }
BENCHMARK(BM_LanesStepPortable)->Arg(64);

}  // namespace
}  // namespace kivra::internal::bench
