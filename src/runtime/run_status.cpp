#include "runtime/run_status.h"

#include <limits>

namespace kivra::internal {

int32_t EnterStep(RunStatus& status) {
  int32_t was = status.inStep.load();
  while (was < std::numeric_limits<int32_t>::max() &&
         !status.inStep.compare_exchange_weak(was, was + 1)) {
  }
  return was;
}

void LeaveStep(RunStatus& status) { status.inStep.fetch_sub(1); }

}  // namespace kivra::internal