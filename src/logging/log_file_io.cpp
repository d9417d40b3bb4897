/*
 * Wraps stdio and the support file helpers so that tests can count, observe and fail the engine's
 * file operations. A counted operation starts with Begin, which raises the count of its kind, runs
 * the hook and uses up one step of a pending countdown; when that returns true, the function sets
 * errno and acts out the failure itself. A LogFile is created first, then written, rewound and
 * read as needed, and its failed flag carries a short transfer forward to LogFileSync and
 * LogFileClose.
 */
#include "logging/log_file_io.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "support/file_replacement.h"
#include "support/wide_path.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kivra::internal {
namespace {

// Test seams, shared by every thread: the only mutable globals of the engine
// besides the allocation seam.
std::atomic<uint64_t> failCountdown[kLogFileOpCount];
std::atomic<uint64_t> operationCount[kLogFileOpCount];
std::atomic<LogFileHook> fileHook{nullptr};
std::atomic<bool> skipDiskSync{false};

int32_t Index(LogFileOp op) { return static_cast<int32_t>(op); }

// Counts the operation, calls the hook, and tells whether it is to fail.
bool Begin(LogFileOp op) {
  const uint64_t number = operationCount[Index(op)].fetch_add(1, std::memory_order_relaxed) + 1;
  const LogFileHook hook = fileHook.load(std::memory_order_acquire);
  if (hook != nullptr) hook(op, number);
  std::atomic<uint64_t>& countdown = failCountdown[Index(op)];
  uint64_t left = countdown.load(std::memory_order_relaxed);
  // A failed exchange reloads left, so concurrent callers each take their own step and only one of
  // them sees 1. With k = 3 the counter goes 3, 2, 1, and the third call, which takes it to 0,
  // returns true.
  while (left != 0) {
    if (countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      return left == 1;
    }
  }
  return false;
}

#if defined(_WIN32)
using support::WidePath;
#endif

}  // namespace

bool LogFileCreate(const char* path, LogFile* file) {
  *file = LogFile{nullptr, false};
  if (Begin(LogFileOp::kCreate)) {
    errno = EACCES;
    return false;
  }
  const int fd = support::CreateExclusive(path);
  if (fd < 0) return false;
#if defined(_WIN32)
  file->stream = _fdopen(fd, "w+b");
#else
  file->stream = fdopen(fd, "w+b");
#endif
  // Without a stream the descriptor still has to be closed here, and the file was created just
  // above, so both are undone. errno is saved first because the cleanup calls may change it.
  if (file->stream == nullptr) {
    const int error = errno;
    support::CloseDescriptor(fd);
    support::RemoveFile(path);
    errno = error;
  }
  return file->stream != nullptr;
}

size_t LogFileWrite(LogFile* file, const void* data, size_t bytes) {
  size_t written;
  if (Begin(LogFileOp::kWrite)) {
    // As a full disk does: part of the data goes, then the write stops.
    written = std::fwrite(data, 1, bytes / 2, file->stream);
    errno = ENOSPC;
  } else {
    written = std::fwrite(data, 1, bytes, file->stream);
  }
  // An injected failure of an 8-byte write passes on 4 bytes and returns 4; the flag then fails a
  // later sync or close even if the caller ignores this result.
  if (written != bytes) file->failed = true;
  return written;
}

size_t LogFileRead(LogFile* file, void* data, size_t bytes) {
  size_t read = 0;
  if (Begin(LogFileOp::kRead)) {
    errno = EIO;
  } else {
    read = std::fread(data, 1, bytes, file->stream);
  }
  // Reaching the end of the file early counts as a failure too, so callers must not ask for more
  // than the file holds.
  if (read != bytes) file->failed = true;
  return read;
}

bool LogFileRewind(LogFile* file) {
  bool done = false;
  if (Begin(LogFileOp::kRewind)) {
    errno = EIO;
  } else {
    // C requires a flush or a positioning call such as this between writing a stream and reading
    // it back.
    done = std::fseek(file->stream, 0, SEEK_SET) == 0;
  }
  if (!done) file->failed = true;
  return done;
}

bool LogFileSync(LogFile* file) {
  if (Begin(LogFileOp::kSync)) {
    errno = EIO;
    return false;
  }
  // The flush comes first because the system can only sync bytes that have left the stdio buffer.
  if (std::fflush(file->stream) != 0) return false;
  if (file->failed || std::ferror(file->stream) != 0) return false;
  if (skipDiskSync.load(std::memory_order_relaxed)) return true;
#if defined(_WIN32)
  return _commit(_fileno(file->stream)) == 0;
#else
  return fsync(fileno(file->stream)) == 0;
#endif
}

bool LogFileClose(LogFile* file) {
  const bool fail = Begin(LogFileOp::kClose);
  // fclose stands first in the condition so that it runs even when failed is set.
  const bool closed = std::fclose(file->stream) == 0 && !file->failed;
  file->stream = nullptr;
  if (fail) {
    errno = EIO;
    return false;
  }
  return closed;
}

bool LogFileRename(const char* from, const char* to) {
  if (Begin(LogFileOp::kRename)) {
    errno = EACCES;
    return false;
  }
  return support::RenameOver(from, to);
}

bool LogFileSyncDirectory(const char* path) {
  if (skipDiskSync.load(std::memory_order_relaxed)) return true;
  return support::SyncDirectoryOf(path);
}

bool LogFileRemove(const char* path) {
  if (Begin(LogFileOp::kRemove)) {
    errno = EACCES;
    return false;
  }
  return support::RemoveFile(path);
}

bool LogFileReplaceable(const char* path) {
#if defined(_WIN32)
  WidePath wide(path);
  if (wide.get() == nullptr) return true;
  const DWORD attributes = GetFileAttributesW(wide.get());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
#else
  struct stat st;
  if (lstat(path, &st) != 0) return true;
  if (S_ISDIR(st.st_mode)) return false;
  // A link is replaced, not written through.
  if (S_ISLNK(st.st_mode)) return true;
  return access(path, W_OK) == 0;
#endif
}

void LogFailFileOperation(LogFileOp op, uint64_t k) {
  failCountdown[Index(op)].store(k, std::memory_order_relaxed);
}

uint64_t LogPendingFileFailure(LogFileOp op) {
  return failCountdown[Index(op)].load(std::memory_order_relaxed);
}

uint64_t LogFileOperationCount(LogFileOp op) {
  return operationCount[Index(op)].load(std::memory_order_relaxed);
}

void LogSetFileHook(LogFileHook hook) { fileHook.store(hook, std::memory_order_release); }

void LogSkipDiskSync(bool skip) { skipDiskSync.store(skip, std::memory_order_relaxed); }

}  // namespace kivra::internal
