// The parts of a model description the importer runs on, as the archive
// front end (tests/fmu/unpack) writes them beside the unpacked files:
//   token TOKEN
//   modelIdentifier NAME
//   variable VR TYPE CAUSALITY VARIABILITY NAME [START]
//   range VR MIN MAX          (after its variable; "-" for no limit)
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kivra::internal::fmu_test {

struct DescribedVariable {
  uint32_t value_reference = 0;
  std::string type;  // Real/Float64 or String
  std::string causality;
  std::string variability;
  std::string name;
  std::optional<std::string> start;
  std::optional<std::string> min, max;  // the described range, as written

  bool is_integer() const { return type == "Integer" || type == "Int32"; }
};

struct DescriptionFile {
  std::string token;
  std::string model_identifier;
  std::vector<DescribedVariable> variables;

  // The variable with this name; aborts the test run when there is none.
  const DescribedVariable& Get(const std::string& name) const;
};

inline constexpr const char* kDescriptionFileName = "description.txt";

bool ReadDescriptionFile(const std::filesystem::path& path, DescriptionFile& out,
                         std::string& error);
bool WriteDescriptionFile(const std::filesystem::path& path, const DescriptionFile& description);

}  // namespace kivra::internal::fmu_test
