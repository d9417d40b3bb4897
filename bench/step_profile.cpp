// Runs the dynamic profile for a given number of host steps (default 10000)
// and prints the last outputs; for instruction counts under callgrind:
//   valgrind --tool=callgrind --toggle-collect=gt_sim_advance ./step_profile 10000
#include "step_profile.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "interface/kivra_battery.h"

int main(int argc, char** argv) {
  using namespace kivra::internal;
  const long steps = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
  bench::ScratchDirectory dir;
  if (gt_sim_initialize() != 0) return 1;
  std::array<double, kInputCount> in = bench::ProfileInputs();
  double out[kOutputCount] = {};
  double h = 0;
  for (long k = 0; k < steps; ++k) {
    in[kCurrent1A] = bench::ProfileCurrent(static_cast<uint64_t>(k));
    if (gt_sim_advance(in.data(), kInputCount, out, kOutputCount, &h) != 0) return 1;
  }
  std::printf("after %ld steps: volts %.17g soc %.17g temp %.17g\n", steps, out[1], out[3], out[6]);
  return gt_sim_terminate();
}
