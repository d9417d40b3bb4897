// A result file that appears whole or not at all, through the logging
// engine's result files: written under a temporary name created exclusively
// beside the target, synced, then renamed over it; a failure removes only
// the temporary file. This adds the system's reason for the host's messages.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "logging/result_file.h"

namespace kivra::internal::host {

class ResultFile {
 public:
  ResultFile() = default;
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;
  ~ResultFile();  // abandons an uncommitted file

  // Creates the temporary file for target; false with the reason in error().
  bool Create(const std::filesystem::path& target);
  LogFile* file() { return &pending_.file; }
  // Writes all bytes; after the first failure nothing more is written and
  // error() holds the system's reason.
  bool Write(const void* data, std::size_t bytes);
  // Records a failure of a write done on file() directly.
  void Fail();
  bool failed() const { return failed_; }
  // Syncs, closes and renames over the target. False (the temporary file
  // removed, the reason in error()) if anything failed.
  bool Commit();
  // Closes and removes the temporary file.
  void Abandon();

  const std::string& error() const { return error_; }

 private:
  std::string target_;  // UTF-8
  PendingResult pending_{};
  bool open_ = false;
  bool failed_ = false;
  std::string error_;
};

// Why target cannot be written, found before a run: a directory in its
// place or a directory where no temporary file can be created; empty when
// it can be.
std::string TargetProblem(const std::filesystem::path& target);

// Checks every target with TargetProblem; the first that cannot be written
// is reported on standard error ("kivra-host: cannot write 'F': why") and
// false returned.
bool TargetsWritable(const std::vector<std::filesystem::path>& targets);

// Removes the temporaries a killed run left in dir for these file names:
// regular files named "<name>.<12 hex digits>.tmp"; links and anything else
// are left alone.
void RemoveStaleTemporaries(const std::filesystem::path& dir,
                            const std::vector<std::string>& names);

}  // namespace kivra::internal::host
