/*
 * Replaces a file by writing a temporary one, syncing it and renaming it over the target. The
 * calls go Open, Write as often as needed, then Commit; a file not committed is removed by
 * Abandon, at the latest in the destructor. fd_ is non-negative only while a temporary file is
 * open. The first failure is kept and makes later writes and the commit fail.
 */
#include "support/atomic_file.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kivra::internal::support {

AtomicFile::~AtomicFile() { Abandon(); }

// Keeps the first failure, so errors during the later cleanup cannot replace the cause that
// reason() reports. Returns false so that callers can return its result directly.
bool AtomicFile::Fail(Step step, int error) {
  if (failedStep_ == Step::kNone) {
    failedStep_ = step;
    error_ = error;
  }
  return false;
}

bool AtomicFile::Open(const std::string& target) {
  Abandon();
  target_ = target;
  failedStep_ = Step::kNone;
  error_ = 0;
  std::string name(TemporaryNameLength(target.c_str()), '\0');
  for (int attempt = 0; attempt < 64; ++attempt) {
    DrawTemporaryName(target.c_str(), name.data());
    errno = 0;
    const int fd = CreateExclusive(name.c_str());
    if (fd >= 0) {
      fd_ = fd;
      temporary_ = std::move(name);
      return true;
    }
    // Only a name collision is worth another draw; other errors end the loop at once.
    if (errno != EEXIST) break;
  }
  return Fail(Step::kCreate, errno);
}

bool AtomicFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0 || failedStep_ != Step::kNone) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
#if defined(_WIN32)
    // _write returns an int, so a chunk is capped at 2^30 bytes: 2.5 GiB goes out in at least
    // three calls.
    const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    const int n = _write(fd_, p, chunk);
#else
    const ssize_t n = ::write(fd_, p, size);
#endif
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno and would loop forever, so it is reported as a full
    // disk.
    if (n <= 0) return Fail(Step::kWrite, n == 0 ? ENOSPC : errno);
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool AtomicFile::Commit() {
  // Without an open file, an earlier failure keeps its reason; otherwise EBADF is recorded.
  if (fd_ < 0) return failedStep_ == Step::kNone ? Fail(Step::kCreate, EBADF) : false;
  if (failedStep_ == Step::kNone && !SyncDescriptor(fd_)) Fail(Step::kSync, errno);
#if !defined(_WIN32)
  // The name must still hold this file, not something put there since.
  struct stat mine {};
  struct stat named {};
  if (failedStep_ == Step::kNone &&
      (fstat(fd_, &mine) != 0 || lstat(temporary_.c_str(), &named) != 0 ||
       !S_ISREG(named.st_mode) || named.st_dev != mine.st_dev || named.st_ino != mine.st_ino)) {
    Fail(Step::kReplace, EEXIST);
  }
#endif
  const int fd = fd_;
  // Cleared before closing, so that the destructor neither closes the descriptor twice nor removes
  // the temporary name after the rename.
  fd_ = -1;
  if (!CloseDescriptor(fd)) Fail(Step::kSync, errno);
  if (failedStep_ == Step::kNone && !RenameOver(temporary_.c_str(), target_.c_str())) {
    Fail(Step::kReplace, errno);
  }
  if (failedStep_ != Step::kNone) {
    RemoveFile(temporary_.c_str());
    return false;
  }
  // The target already holds the new content here, so false with kSyncDirectory does not mean the
  // old file is still in place.
  if (!SyncDirectoryOf(target_.c_str())) return Fail(Step::kSyncDirectory, errno);
  return true;
}

void AtomicFile::Abandon() {
  if (fd_ < 0) return;
  CloseDescriptor(fd_);
  fd_ = -1;
  RemoveFile(temporary_.c_str());
}

std::string AtomicFile::reason() const {
  const char* what = "";
  switch (failedStep_) {
    case Step::kNone: return {};
    case Step::kCreate: what = "cannot create a temporary file beside it"; break;
    case Step::kWrite: what = "write failed"; break;
    case Step::kSync: what = "cannot sync it to the disk"; break;
    case Step::kReplace: what = "cannot rename the temporary file over it"; break;
    case Step::kSyncDirectory: what = "cannot sync its directory"; break;
  }
  return error_ != 0 ? std::string(what) + ": " + std::strerror(error_) : std::string(what);
}

bool WriteFileAtomically(const std::string& target, std::string_view bytes, std::string* reason) {
  AtomicFile file;
  if (file.Open(target) && file.Write(bytes) && file.Commit()) return true;
  if (reason != nullptr) *reason = file.reason();
  return false;
}

}  // namespace kivra::internal::support
