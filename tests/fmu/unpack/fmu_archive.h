// Reading an .fmu (a ZIP archive) with libzip.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kivra::internal::fmu_test {

class FmuArchive {
 public:
  FmuArchive() = default;
  ~FmuArchive();
  FmuArchive(const FmuArchive&) = delete;
  FmuArchive& operator=(const FmuArchive&) = delete;

  bool Open(const std::filesystem::path& path, std::string& error);
  // Names of the file entries (directory entries left out).
  std::vector<std::string> Entries() const;
  bool Read(const std::string& entry, std::string& content, std::string& error) const;
  // Every file entry below dir; entries with absolute or ".." paths are refused.
  bool ExtractAll(const std::filesystem::path& dir, std::string& error) const;

 private:
  void* zip_ = nullptr;
};

}  // namespace kivra::internal::fmu_test
