// kivra-fmu-describe VERSION XML HTML: writes modelDescription.xml and
// documentation/index.html of the FMI 2 or 3 FMU (run by the build).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "fmu/describe/model_description.h"
#include "support/atomic_file.h"

namespace {

// Passing ec selects the overload that reports failure instead of throwing; the result returned is
// that of the write alone.
bool WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  return kivra::internal::support::WriteFileAtomically(path.string(), text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "2") != 0 && std::strcmp(argv[1], "3") != 0)) {
    std::fprintf(stderr, "usage: kivra-fmu-describe 2|3 MODEL_DESCRIPTION.xml INDEX.html\n");
    return 2;
  }
  // The check above leaves only "2" or "3", so subtracting '0' gives 2 or 3.
  const int version = argv[1][0] - '0';
  std::string problem;
  const std::string xml = kivra::internal::fmu::ModelDescriptionXml(version, problem);
  // Empty text signals failure, with the reason in problem; no file has been touched yet.
  if (xml.empty()) {
    std::fprintf(stderr, "kivra-fmu-describe: %s\n", problem.c_str());
    return 1;
  }
  // If the first write fails the second is not tried, so the message names both paths.
  if (!WriteFile(argv[2], xml) || !WriteFile(argv[3], kivra::internal::fmu::DocumentationHtml(version))) {
    std::fprintf(stderr, "kivra-fmu-describe: cannot write %s or %s\n", argv[2], argv[3]);
    return 1;
  }
  return 0;
}
