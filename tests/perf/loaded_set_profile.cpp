// The dynamic profile through the API's batch step with a parameter set
// from a file, for instruction counts under callgrind:
//   valgrind --tool=callgrind --toggle-collect=kivra_step_batch
//       ./loaded_set_profile 10000 examples/params/builtin-scaled.json
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kivra/kivra.h"
#include "kivra/kivra_params.h"
#include "step_profile.h"

int main(int argc, char** argv) {
  using namespace kivra::internal;
  if (argc != 3) {
    std::fprintf(stderr, "usage: loaded_set_profile STEPS SET.json\n");
    return 2;
  }
  const long steps = std::strtol(argv[1], nullptr, 10);
  char message[512];
  kivra_params* set = nullptr;
  if (kivra_params_load_file(argv[2], &set, message, sizeof message) != KIVRA_OK) {
    std::fprintf(stderr, "%s\n", message);
    return 1;
  }
  std::vector<double> in(static_cast<size_t>(steps) * kInputCount);
  std::vector<double> out(static_cast<size_t>(steps) * kOutputCount);
  const auto row = bench::ProfileInputs();
  for (long k = 0; k < steps; ++k) {
    for (int i = 0; i < kInputCount; ++i) in[static_cast<size_t>(k) * kInputCount + i] = row[i];
    // Has to follow the copy of the common row, which would otherwise overwrite it. Only the
    // current changes from step to step.
    in[static_cast<size_t>(k) * kInputCount + kCurrent1A] = bench::ProfileCurrent(static_cast<uint64_t>(k));
  }
  kivra_options options;
  kivra_options_init(&options);
  options.params = set;
  kivra_instance* pack = nullptr;
  if (kivra_create(&options, &pack) != KIVRA_OK) return 1;
  // The handle is released before the instance is stepped, so the instance must not need it after
  // creation.
  kivra_params_free(set);
  // All steps go through one call, which keeps the input setup and the printing out of the counts
  // collected for this function.
  if (kivra_step_batch(pack, in.data(), out.data(), steps, nullptr) != KIVRA_OK) return 1;
  // Start of the last output row: for 10000 steps, 9999 rows in.
  const double* last = &out[static_cast<size_t>(steps - 1) * kOutputCount];
  // Seventeen significant digits identify a double exactly, so the results of two runs can be
  // compared as text.
  std::printf("after %ld steps: volts %.17g soc %.17g temp %.17g\n", steps, last[1], last[3], last[6]);
  kivra_destroy(pack);
  return 0;
}
