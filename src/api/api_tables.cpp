// Version and the variable tables.
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "kivra/kivra.h"
#include "model/variables.h"

namespace {

// The public counts and the model's counts are defined separately; a mismatch stops the build, so
// arrays that a caller sizes with the public constants agree with what the count functions return.
static_assert(KIVRA_INPUT_COUNT == kivra::internal::kInputCount);
static_assert(KIVRA_OUTPUT_COUNT == kivra::internal::kOutputCount);
static_assert(KIVRA_STATE_COUNT == kivra::internal::kStateCount);

// The model's tables as the public records.
template <std::size_t N>
constexpr std::array<kivra_variable_info, N> PublicTable(const kivra::internal::VariableInfo (&table)[N]) {
  std::array<kivra_variable_info, N> out{};
  // Entry i keeps its position, so an index means the same variable here and in the model's table.
  for (std::size_t i = 0; i < N; ++i) out[i] = {table[i].name, table[i].unit, table[i].description};
  return out;
}

// Built at compile time into static storage, so the pointers that Entry hands out need no freeing
// and stay valid while the library is loaded.
constexpr auto kInputs = PublicTable(kivra::internal::kInputVariables);
constexpr auto kOutputs = PublicTable(kivra::internal::kOutputVariables);
constexpr auto kStates = PublicTable(kivra::internal::kStateVariables);
constexpr auto kSignals = PublicTable(kivra::internal::kSignalVariables);

// Bounds check shared by the four info functions, with N taken from the table: for 3 entries, 0 to
// 2 give a record, while -1 and 3 give null.
template <std::size_t N>
const kivra_variable_info* Entry(const std::array<kivra_variable_info, N>& table, int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(N)) return nullptr;
  return &table[static_cast<std::size_t>(index)];
}

}  // namespace

extern "C" {

KIVRA_API const char* kivra_version(void) { return KIVRA_VERSION_STRING; }
KIVRA_API uint32_t kivra_version_number(void) { return KIVRA_VERSION_NUMBER; }

KIVRA_API int32_t kivra_input_count(void) { return kivra::internal::kInputCount; }
KIVRA_API int32_t kivra_output_count(void) { return kivra::internal::kOutputCount; }
KIVRA_API int32_t kivra_state_count(void) { return kivra::internal::kStateCount; }
KIVRA_API int32_t kivra_signal_count(void) { return kivra::internal::kSignalCount; }

KIVRA_API const kivra_variable_info* kivra_input_info(int32_t index) {
  return Entry(kInputs, index);
}
KIVRA_API const kivra_variable_info* kivra_output_info(int32_t index) {
  return Entry(kOutputs, index);
}
KIVRA_API const kivra_variable_info* kivra_state_info(int32_t index) {
  return Entry(kStates, index);
}
KIVRA_API const kivra_variable_info* kivra_signal_info(int32_t index) {
  return Entry(kSignals, index);
}

KIVRA_API int32_t kivra_input_index(const char* name) {
  return name == nullptr ? -1 : kivra::internal::FindInput(name);
}

KIVRA_API double kivra_input_default(int32_t index) {
  if (index < 0 || index >= kivra::internal::kInputCount) {
    // NaN marks a bad index because an ordinary number could be a real default; callers must test
    // with isnan, as NaN never equals itself.
    return std::numeric_limits<double>::quiet_NaN();
  }
  return kivra::internal::kInputDefaults[index];
}

}  // extern "C"
