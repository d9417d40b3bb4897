// A result file that appears whole or not at all: written under a temporary
// name created exclusively beside it (never through an existing file or
// link), flushed to the disk, then renamed over the old file. A run that
// cannot finish the file removes only its temporary file; the old file stays
// as it was. A process killed on the way leaves the old file (and the
// temporary one, "NAME.tmp.XXXXXX").
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace kivra::host {

class ResultFile {
 public:
  ResultFile() = default;
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;
  ~ResultFile();  // abandons an uncommitted file

  // Creates the temporary file for target; false with the reason in error().
  bool Create(const std::filesystem::path& target);
  std::FILE* file() const { return file_; }
  // Records the first failure of a write (the reason from errno).
  void Fail(const char* what);
  bool failed() const { return failed_; }
  // Flushes, syncs, closes and renames over the target. False (the
  // temporary file removed, the reason in error()) if anything failed.
  bool Commit();
  // Closes and removes the temporary file.
  void Abandon();

  const std::filesystem::path& target() const { return target_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  std::string error_;
};

}  // namespace kivra::host
