/*
 * Feeds rows of inputs to the library module's host exports and collects one row of outputs per
 * call. The module is opened once and kept in a static, while every run initializes the model,
 * advances it once per row and terminates it. Row k of the outputs therefore belongs to call k + 1
 * of that run. The order of the two name tables is the slot order of the rows.
 */
#include "exports_reference.h"

#include <chrono>
#include <system_error>

#include "dynamic_library.h"

namespace kivra::internal::fmu_test {

// The position is the slot number: the bit identity test fills slots 0 to 3 and 13 by index, so a
// reordering here has to be followed there.
const std::array<const char*, 14> kHostInputNames = {
    "current1_A", "current2_A", "passthru_in", "ambient_temp_C", "capacity_Ah",
    "soc_init",   "spare_in6",  "spare_in7",   "n_parallel",     "n_series",
    "temp_init_C", "volts_gain", "thermal_mass_JK", "heat_cond_WK"};

const std::array<const char*, 13> kFmuOutputNames = {
    "batt_current_A",      "batt_volts_V",        "batt_ocv_V",      "ees_SOC",
    "batt_max_dis_pwr_kW", "batt_max_chg_pwr_kW", "batt_temp_C",     "BATT_capacity_Ah",
    "batt_rs_dis_ohm",     "batt_rs_chg_ohm",     "n_series_out",    "passthru_out",
    "batt_heat_W"};

bool RunExports(const std::filesystem::path& module, const std::vector<HostInputs>& inputs,
                std::vector<HostOutputs>& outputs, std::string& error) {
  // One loaded copy for the whole process: the exports drive one model.
  static host::DynamicLibrary library;
  // Stays false after a failed Open, so a later call tries again. Once it is true, the module
  // argument no longer chooses what is loaded.
  static bool opened = false;
  if (!opened && !library.Open(module)) {
    error = "cannot load " + module.string() + ": " + library.error();
    return false;
  }
  opened = true;
  using Initialize = int (*)();
  using Terminate = int (*)();
  using Advance = int (*)(const double*, int, double*, int, double*);
  auto initialize = reinterpret_cast<Initialize>(library.Symbol("gt_sim_initialize"));
  auto advance = reinterpret_cast<Advance>(library.Symbol("gt_sim_advance"));
  auto terminate = reinterpret_cast<Terminate>(library.Symbol("gt_sim_terminate"));
  if (initialize == nullptr || advance == nullptr || terminate == nullptr) {
    error = module.string() + " lacks gt_sim_initialize or gt_sim_advance";
    return false;
  }
  if (initialize() != 0) {
    error = "gt_sim_initialize failed";
    return false;
  }
  outputs.resize(inputs.size());
  double step = 0.0;
  for (size_t k = 0; k < inputs.size(); ++k) {
    // The counts 14 and 13 are the lengths of HostInputs and HostOutputs and must change with
    // them.
    if (advance(inputs[k].data(), 14, outputs[k].data(), 13, &step) != 0) {
      error = "gt_sim_advance failed at call " + std::to_string(k + 1);
      return false;
    }
  }
  // Terminate releases the run's log and writes its result file into the
  // working directory: a temporary one here.
  std::error_code ec;
  // The working directory belongs to the whole process, so no other thread should use relative
  // paths until it is put back.
  const std::filesystem::path previous = std::filesystem::current_path();
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() /
      ("kivra-fmu-reference-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(scratch, ec);
  std::filesystem::current_path(scratch, ec);
  const int status = terminate();
  // Restored before the scratch directory is removed, as Windows does not delete a current
  // directory, and before status is checked, so that a failure restores it too.
  std::filesystem::current_path(previous, ec);
  std::filesystem::remove_all(scratch, ec);
  if (status != 0) {
    error = "gt_sim_terminate failed";
    return false;
  }
  return true;
}

}  // namespace kivra::internal::fmu_test
