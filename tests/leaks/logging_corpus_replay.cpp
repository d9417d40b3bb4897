// Replays the logging fuzzer's seed corpus without fuzzing: each input's
// result file and its expectation (JSON) are kept in the output directory,
// so that an independent reader can check them afterwards.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kivra::internal::fuzz {
// Defined with the fuzz target (tests/fuzz/fuzz_logging.cpp).
std::string RunLoggingCase(const uint8_t* data, size_t size, const std::string& matPath,
                           const std::string& manifestPath, bool keepFile);
}  // namespace kivra::internal::fuzz

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  fs::remove_all(out);
  fs::create_directories(out);
  std::vector<fs::path> inputs;
  for (const fs::directory_entry& entry : fs::directory_iterator(argv[2])) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs in %s\n", argv[2]);
    return 1;
  }
  int failures = 0;
  for (const fs::path& input : inputs) {
    std::ifstream file(input, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    const std::string stem = input.filename().string();
    const std::string problem = kivra::internal::fuzz::RunLoggingCase(
        bytes.data(), bytes.size(), (out / (stem + ".mat")).string(),
        (out / (stem + ".json")).string(), true);
    if (!problem.empty()) {
      std::fprintf(stderr, "%s: %s\n", stem.c_str(), problem.c_str());
      ++failures;
    }
  }
  std::fprintf(stderr, "%zu inputs replayed, %d failed\n", inputs.size(), failures);
  return failures == 0 ? 0 : 1;
}
