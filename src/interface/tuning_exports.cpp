// Placeholder until the parameter-tuning exports land: an empty table.
#include "interface/kivra_battery.h"

extern "C" {
KIVRA_EXPORT int32_t gt_sim_getnumparams(int32_t* count) {
  if (count != nullptr) *count = 0;
  return 0;
}
KIVRA_EXPORT int32_t gt_sim_getparamnamval(char*, double*, const uint32_t*) { return 1; }
KIVRA_EXPORT int32_t gt_sim_tuneparam(const char*, const double*, size_t) { return 1; }
KIVRA_EXPORT int32_t gt_sim_tunelookup(const char*, const int32_t*, const double*, size_t) { return 1; }
}
