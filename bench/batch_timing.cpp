// Seconds per step of kivra_step_batch over a block of inputs read from a
// file (n x 14 doubles, row-major, native byte order), for comparison with
// the Python batch door on the same inputs:
//   batch_timing INPUTS.f64 [REPETITIONS]
// Each repetition steps a fresh instance through all n rows into one
// preallocated output block; prints one line per repetition (seconds) and
// the median nanoseconds per step.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "kivra/kivra.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: batch_timing INPUTS.f64 [REPETITIONS]\n");
    return 2;
  }
  const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
  std::ifstream file(argv[1], std::ios::binary | std::ios::ate);
  if (!file) {
    std::fprintf(stderr, "batch_timing: cannot read %s\n", argv[1]);
    return 1;
  }
  const auto bytes = static_cast<size_t>(file.tellg());
  const int64_t n = static_cast<int64_t>(bytes / (sizeof(double) * KIVRA_INPUT_COUNT));
  std::vector<double> in(static_cast<size_t>(n) * KIVRA_INPUT_COUNT);
  file.seekg(0);
  file.read(reinterpret_cast<char*>(in.data()), static_cast<std::streamsize>(in.size() * sizeof(double)));
  std::vector<double> out(static_cast<size_t>(n) * KIVRA_OUTPUT_COUNT);
  std::fill(out.begin(), out.end(), 0.0);  // pages touched before the clock starts

  std::vector<double> seconds;
  for (int r = 0; r < reps; ++r) {
    kivra_instance* pack = nullptr;
    if (kivra_create(nullptr, &pack) != KIVRA_OK) return 1;
    const auto start = std::chrono::steady_clock::now();
    const kivra_status status = kivra_step_batch(pack, in.data(), out.data(), n, nullptr);
    const auto end = std::chrono::steady_clock::now();
    kivra_destroy(pack);
    if (status != KIVRA_OK) return 1;
    seconds.push_back(std::chrono::duration<double>(end - start).count());
    std::printf("%.6f\n", seconds.back());
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("median %.1f ns per step over %lld steps\n", 1e9 * seconds[seconds.size() / 2] / static_cast<double>(n),
              static_cast<long long>(n));
  return 0;
}
