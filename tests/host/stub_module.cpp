// A stand-in module with the library's entry points: every step returns
// outputs made from its inputs, and gt_sim_terminate ends the process with
// status 1, as the library does when a run failed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

STUB_EXPORT int32_t gt_sim_initialize() { return 0; }

STUB_EXPORT int32_t gt_sim_advance(const double* inputs, int32_t inputCount, double* outputs,
                                   int32_t outputCount, double* stepSize) {
  static double steps = 0.0;
  steps += 1.0;
  for (int32_t i = 0; i < outputCount; ++i) {
    outputs[i] = (i < inputCount ? inputs[i] : 0.0) + steps;
  }
  *stepSize = 0.001;
  return 0;
}

STUB_EXPORT int32_t gt_sim_terminate() {
  std::fprintf(stderr, "stub: run failed\n");
  std::exit(1);
}

STUB_EXPORT int32_t gt_sim_getnuminputs(int32_t* count) { return *count = 0; }
STUB_EXPORT int32_t gt_sim_getnumoutputs(int32_t* count) { return *count = 0; }
STUB_EXPORT int32_t gt_sim_getinpnam(void*, void*) { return 0; }
STUB_EXPORT int32_t gt_sim_getoutnam(void*, void*) { return 0; }
STUB_EXPORT int32_t gt_sim_getnumparams(int32_t* count) { return *count = 0; }
STUB_EXPORT int32_t gt_sim_getparamnamval(char*, double*, const uint32_t*) { return 1; }
STUB_EXPORT int32_t gt_sim_tuneparam(const char*, const double*, size_t) { return 1; }
#if !defined(KIVRA_STUB_WITHOUT_TUNELOOKUP)
STUB_EXPORT int32_t gt_sim_tunelookup(const char*, const int32_t*, const double*, size_t) {
  return 1;
}
#endif
