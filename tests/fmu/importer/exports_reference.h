// The oracle: the same model through the eleven host exports of the
// library module (KIVRA_Battery.so / .dll), one gt_sim_advance per 1 ms step.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace kivra::internal::fmu_test {

using HostInputs = std::array<double, 14>;
using HostOutputs = std::array<double, 13>;

// Host input slots and output slots by name, in the exports' order; the FMU
// names the two outputs that repeat an input n_series_out and passthru_out.
extern const std::array<const char*, 14> kHostInputNames;
extern const std::array<const char*, 13> kFmuOutputNames;

// Runs calls with the given inputs (one row per call) from a fresh
// gt_sim_initialize and returns every call's outputs. False with error set
// when the module cannot be loaded or a call fails.
bool RunExports(const std::filesystem::path& module, const std::vector<HostInputs>& inputs,
                std::vector<HostOutputs>& outputs, std::string& error);

}  // namespace kivra::internal::fmu_test
