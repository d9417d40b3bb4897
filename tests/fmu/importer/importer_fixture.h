// Shared setup of the importer tests: the unpacked FMUs and the exports
// module named on the command line, the loaded binary of each FMI version,
// the drive cycle and a runner that drives an instance through it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "description_file.h"
#include "exports_reference.h"
#include "imported_fmu.h"

namespace kivra::internal::fmu_test {

struct ImporterPaths {
  // Holds fmi2/ and fmi3/, and cell/fmi2/ and cell/fmi3/: the FMU whose
  // default cell is cell_parameters.
  std::filesystem::path unpacked_root;
  std::filesystem::path reference_module;
  std::filesystem::path api_module;       // the library with the public C API
  std::filesystem::path cell_parameters;  // the example 20 Ah parameter set
};
ImporterPaths& Paths();

// The values an importer sets at a communication point.
struct CycleInputs {
  double current1_A, current2_A, ambient_temp_C, passthru_in, heat_cond_WK;
  bool operator==(const CycleInputs&) const = default;
};
// A 20 s cycle of discharge, charge and rest with changes of temperature, of
// the pass-through value and of a tunable parameter; values change only at
// multiples of 0.1 s, so every communication grid of the tests sees the same
// input in every 1 ms step.
CycleInputs CycleAt(int64_t step);
inline constexpr int64_t kCycleSteps = 20000;

class ImporterTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override;
  void TearDown() override;

  int version() const { return GetParam(); }
  const DescriptionFile& description() const { return *description_; }
  FmuLibrary& library() { return *library_; }
  uint32_t Ref(const std::string& name) const { return description_->Get(name).value_reference; }
  std::vector<uint32_t> Refs(const std::vector<std::string>& names) const;
  std::vector<uint32_t> OutputRefs() const;  // the 13 outputs in the exports' order

  // A new instance; its log is checked for warnings at the end of the test.
  std::unique_ptr<FmuInstance> NewInstance(const std::string& name = "battery");
  // The same of the FMU with its own cell (under unpacked_root/cell), or
  // nullptr after a failure of the test.
  std::unique_ptr<FmuInstance> NewCellFmuInstance();
  // NewInstance, then initialization with the given parameters set and step mode.
  std::unique_ptr<FmuInstance> Started(const std::vector<std::pair<std::string, double>>& parameters = {});
  // Sets the cycle's inputs of this step.
  void SetCycleInputs(FmuInstance& fmu, int64_t step, double sign = 1.0);
  // From step `from` to step `to` in communication steps of `every` internal
  // steps (points from + n * h): at each point sets the cycle's inputs and
  // appends the 13 outputs read just after.
  void RunCycle(FmuInstance& fmu, int64_t from, int64_t to, int64_t every,
                std::vector<double>& trace, double sign = 1.0);

 private:
  const DescriptionFile* description_ = nullptr;
  FmuLibrary* library_ = nullptr;
  std::vector<std::shared_ptr<MessageLog>> logs_;
};

// Equal bit for bit (NaN never occurs in these runs).
bool SameBits(double a, double b);
// "" when the two traces agree in every bit, else where they first differ.
std::string FirstDifference(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace kivra::internal::fmu_test
