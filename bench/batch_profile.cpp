// The dynamic profile through the public API's batch step, for instruction
// counts under callgrind:
//   valgrind --tool=callgrind --toggle-collect=kivra_step_batch ./batch_profile 10000 [unchecked]
// "unchecked" creates the instance without input range checks, doing the
// same work per step as gt_sim_advance.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kivra/kivra.h"
#include "step_profile.h"

int main(int argc, char** argv) {
  using namespace kivra::internal;
  const long steps = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
  std::vector<double> in(static_cast<size_t>(steps) * kInputCount);
  std::vector<double> out(static_cast<size_t>(steps) * kOutputCount);
  const auto row = bench::ProfileInputs();
  for (long k = 0; k < steps; ++k) {
    for (int i = 0; i < kInputCount; ++i) in[static_cast<size_t>(k) * kInputCount + i] = row[i];
    in[static_cast<size_t>(k) * kInputCount + kCurrent1A] = bench::ProfileCurrent(static_cast<uint64_t>(k));
  }
  kivra_options options;
  kivra_options_init(&options);
  options.unchecked_inputs = argc > 2 && std::strcmp(argv[2], "unchecked") == 0 ? 1 : 0;
  kivra_instance* pack = nullptr;
  if (kivra_create(&options, &pack) != KIVRA_OK) return 1;
  if (kivra_step_batch(pack, in.data(), out.data(), steps, nullptr) != KIVRA_OK) return 1;
  const double* last = &out[static_cast<size_t>(steps - 1) * kOutputCount];
  std::printf("after %ld steps: volts %.17g soc %.17g temp %.17g\n", steps, last[1], last[3], last[6]);
  kivra_destroy(pack);
  return 0;
}
