// Version and the variable tables.
#include <cmath>
#include <limits>

#include "kivra/kivra.h"
#include "model/variables.h"

namespace {

const kivra_variable_info* Entry(const kivra::VariableInfo* table, int32_t count, int32_t index) {
  if (index < 0 || index >= count) return nullptr;
  return &table[index];
}

}  // namespace

extern "C" {

KIVRA_API const char* kivra_version(void) { return KIVRA_VERSION_STRING; }
KIVRA_API uint32_t kivra_version_number(void) { return KIVRA_VERSION_NUMBER; }

KIVRA_API int32_t kivra_input_count(void) { return kivra::kInputVariableCount; }
KIVRA_API int32_t kivra_output_count(void) { return kivra::kOutputVariableCount; }
KIVRA_API int32_t kivra_state_count(void) { return kivra::kStateVariableCount; }
KIVRA_API int32_t kivra_signal_count(void) { return kivra::kSignalVariableCount; }

KIVRA_API const kivra_variable_info* kivra_input_info(int32_t index) {
  return Entry(kivra::kInputVariables, kivra::kInputVariableCount, index);
}
KIVRA_API const kivra_variable_info* kivra_output_info(int32_t index) {
  return Entry(kivra::kOutputVariables, kivra::kOutputVariableCount, index);
}
KIVRA_API const kivra_variable_info* kivra_state_info(int32_t index) {
  return Entry(kivra::kStateVariables, kivra::kStateVariableCount, index);
}
KIVRA_API const kivra_variable_info* kivra_signal_info(int32_t index) {
  return Entry(kivra::kSignalVariables, kivra::kSignalVariableCount, index);
}

KIVRA_API int32_t kivra_input_index(const char* name) { return kivra::FindInput(name); }

KIVRA_API double kivra_input_default(int32_t index) {
  if (index < 0 || index >= kivra::kInputVariableCount) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return kivra::kInputDefaults[index];
}

}  // extern "C"
