// A second oracle: the public C API of the library, loaded by path, run on
// the importer's cycle with a parameter set read from a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kivra::internal::fmu_test {

// The trace RunCycle records on an FMU started with these parameters (by
// name) and this cell: from step 0 to `to` in communication steps of `every`
// 1 ms steps, at each point the cycle's inputs set and the 13 outputs read.
// False with error set when the library or the set cannot be loaded or a
// call fails.
bool RunApiCycle(const std::filesystem::path& library, const std::filesystem::path& cell,
                 const std::vector<std::pair<std::string, double>>& parameters, int64_t to,
                 int64_t every, std::vector<double>& trace, std::string& error);

}  // namespace kivra::internal::fmu_test
