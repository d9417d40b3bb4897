// Seconds per step of kivra_step_batch over a block of inputs read from a
// file (n x 14 doubles, row-major, native byte order), for comparison with
// the Python batch door on the same inputs:
//   batch_timing INPUTS.f64 [REPETITIONS]
// Each repetition steps a fresh instance through all n rows twice: into one
// output block written before (its pages in place) and into a new block
// (its pages faulted in by the first writes, as a new NumPy array's are).
// Prints the two times of each repetition (seconds) and their medians in
// nanoseconds per step.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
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

  std::vector<double> placed;
  std::vector<double> fresh;
  for (int r = 0; r < reps; ++r) {
    for (std::vector<double>* times : {&placed, &fresh}) {
      std::unique_ptr<double[]> block;
      double* target = out.data();
      if (times == &fresh) {
        block.reset(new double[static_cast<size_t>(n) * KIVRA_OUTPUT_COUNT]);
        target = block.get();
      }
      kivra_instance* pack = nullptr;
      if (kivra_create(nullptr, &pack) != KIVRA_OK) return 1;
      const auto start = std::chrono::steady_clock::now();
      const kivra_status status = kivra_step_batch(pack, in.data(), target, n, nullptr);
      const auto end = std::chrono::steady_clock::now();
      kivra_destroy(pack);
      if (status != KIVRA_OK) return 1;
      times->push_back(std::chrono::duration<double>(end - start).count());
    }
    std::printf("%.6f %.6f\n", placed.back(), fresh.back());
  }
  const auto median_ns = [n](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return 1e9 * v[v.size() / 2] / static_cast<double>(n);
  };
  std::printf("median %.1f ns per step into a written block, %.1f into a new one (%lld steps)\n",
              median_ns(placed), median_ns(fresh), static_cast<long long>(n));
  return 0;
}
