// Replacing a file so that it holds its old contents or the complete new
// ones, whatever happens in between (a failed write, a full disk, a killed
// process): the new contents go to a temporary file created exclusively
// beside the target under an unpredictable name, never through a link, with
// the permissions a new file gets from the umask; they are synced, the
// temporary is renamed over the target and the directory synced. On any
// failure before the rename the temporary is removed and the target stays
// as it was. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/file_replacement.h"

namespace kivra::internal::support {

class AtomicFile {
 public:
  enum class Step { kNone, kCreate, kWrite, kSync, kReplace, kSyncDirectory };

  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();  // abandons an uncommitted file

  // Creates the temporary file for target; false with the reason in
  // failedStep() and error().
  bool Open(const std::string& target);
  // Writes all bytes; after the first failure nothing more is written.
  bool Write(const void* data, std::size_t size);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Syncs and closes the temporary file, checks that its name still holds
  // the file this object created (writers that write by name may have used
  // it), renames it over the target and syncs the directory. False on any
  // failure; before the rename the temporary is removed then. A failure of
  // the directory sync (kSyncDirectory) leaves the new file in place.
  bool Commit();
  // Closes and removes the temporary file.
  void Abandon();

  bool isOpen() const { return fd_ >= 0; }
  // The temporary file's name, for writers that write by name.
  const std::string& temporaryPath() const { return temporary_; }
  Step failedStep() const { return failedStep_; }
  int error() const { return error_; }  // errno of the failure
  // "cannot create a temporary file beside it: Permission denied", ...
  std::string reason() const;

 private:
  bool Fail(Step step, int error);

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  Step failedStep_ = Step::kNone;
  int error_ = 0;
};

// The whole of bytes as the new contents of target. False with the reason
// in *reason when given.
bool WriteFileAtomically(const std::string& target, std::string_view bytes,
                         std::string* reason = nullptr);

}  // namespace kivra::internal::support
