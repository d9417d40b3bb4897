// Loads the module and runs it the way a careless host would: initialize,
// step, initialize again without terminating, step, terminate. Memory checkers
// run it to show that the abandoned run's log buffers are released.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

namespace {

using InitializeFn = int32_t (*)();
using AdvanceFn = int32_t (*)(const double*, int32_t, double*, int32_t, double*);
using TerminateFn = int32_t (*)();

constexpr double kInputs[14] = {10.0, 0.0, 0.0, 25.0, 4.4, 0.5, 0.0,
                                0.0,  1.0, 8.0, 25.0, 1.0, 1000.0, 1.0};

bool Steps(AdvanceFn advance, int count) {
  double outputs[13];
  double step = 0.0;
  for (int k = 0; k < count; ++k) {
    if (advance(kInputs, 14, outputs, 13, &step) != 0) return false;
  }
  return step == 0.001;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MODULE.so\n", argv[0]);
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 2;
  }
  auto initialize = reinterpret_cast<InitializeFn>(dlsym(module, "gt_sim_initialize"));
  auto advance = reinterpret_cast<AdvanceFn>(dlsym(module, "gt_sim_advance"));
  auto terminate = reinterpret_cast<TerminateFn>(dlsym(module, "gt_sim_terminate"));
  if (initialize == nullptr || advance == nullptr || terminate == nullptr) {
    std::fprintf(stderr, "%s lacks an entry point\n", argv[1]);
    return 2;
  }
  // 1500 steps wrap the 1000-row time buffer of the first run.
  const bool ok = initialize() == 0 && Steps(advance, 1500) && initialize() == 0 &&
                  Steps(advance, 200) && terminate() == 0;
  dlclose(module);
  if (!ok) {
    std::fprintf(stderr, "a call of the run failed\n");
    return 1;
  }
  return 0;
}
