/*
 * Carries out the steps of replacing a file with POSIX calls or their Windows counterparts,
 * reporting failure through the return value. The order is to draw a name, create it exclusively,
 * write, sync and close the descriptor, rename it over the target and sync the directory; syncing
 * the data before the rename keeps the target's name from pointing at contents that are not yet on
 * disk. _CRT_RAND_S must be defined ahead of the first include, because <stdlib.h> declares rand_s
 * only then.
 */
#if defined(_WIN32)
#define _CRT_RAND_S
#endif

#include "support/file_replacement.h"
#include "support/wide_path.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

namespace kivra::internal::support {

namespace {

constexpr std::size_t kMaxBaseInName = 64;
// The literal only stands for the shape of the suffix: 1 + 12 + 4 = 17 characters, with sizeof's
// terminating zero taken off.
constexpr std::size_t kSuffixLength = sizeof ".0123456789ab.tmp" - 1;

// Each step can be undone, so different inputs give different results; a counter stays distinct
// after mixing while its small changes spread over all 64 bits.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint64_t SystemRandom() {
  uint64_t value = 0;
#if defined(_WIN32)
  unsigned int a = 0, b = 0;
  // rand_s yields 32 bits a call, hence two draws; if either fails the value stays 0 and NameBits
  // relies on its other sources.
  if (rand_s(&a) == 0 && rand_s(&b) == 0) value = (static_cast<uint64_t>(a) << 32) | b;
#else
  if (getentropy(&value, sizeof value) != 0) value = 0;
#endif
  return value;
}

uint64_t Clock() {
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// The system's random source for every name, with a counter and the clock
// mixed in should it ever fail.
uint64_t NameBits() {
  static std::atomic<uint64_t> counter{0};
  const uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  return Mix(SystemRandom() ^ Mix(n) ^ Mix(Clock() + 1) ^ Mix(reinterpret_cast<uintptr_t>(&n)));
}

bool IsSeparator(char c) {
#if defined(_WIN32)
  // The colon counts so that a drive prefix belongs to the directory: "C:a.txt" has directory
  // length 2 and its temporary stays on that drive's current directory.
  return c == '/' || c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

// Includes the last separator, so path + length is the base name: "a/b/c.txt" gives 4 and "c.txt"
// gives 0.
std::size_t DirectoryLength(const char* path) {
  std::size_t length = 0;
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
    if (IsSeparator(path[i])) length = i + 1;
  }
  return length;
}

#if defined(_WIN32)
int ErrnoFromWindows(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    default: return EIO;
  }
}
#endif

}  // namespace

// For "out/run.mat" this is 4 + 7 + 17 = 28, without the terminating zero.
std::size_t TemporaryNameLength(const char* target) {
  const std::size_t dir = DirectoryLength(target);
  const std::size_t base = std::strlen(target + dir);
  return dir + (base < kMaxBaseInName ? base : kMaxBaseInName) + kSuffixLength;
}

void DrawTemporaryName(const char* target, char* out) {
  static const char kHex[] = "0123456789abcdef";
  // The directory is kept whole and only the base name is cut, so the later rename stays within
  // one directory.
  const std::size_t kept = TemporaryNameLength(target) - kSuffixLength;
  std::memcpy(out, target, kept);
  const uint64_t bits = NameBits();
  char* p = out + kept;
  *p++ = '.';
  // Uses the low 48 bits, lowest four first.
  for (int i = 0; i < 12; ++i) *p++ = kHex[(bits >> (4 * i)) & 0xF];
  // sizeof counts the terminating zero, which ends the name here.
  std::memcpy(p, ".tmp", sizeof ".tmp");
}

int CreateExclusive(const char* path) {
#if defined(_WIN32)
  WidePath wide(path);
  if (wide.get() == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  return _wopen(wide.get(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
#else
  return open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
}

bool RenameOver(const char* from, const char* to) {
#if defined(_WIN32)
  WidePath wideFrom(from);
  WidePath wideTo(to);
  if (wideFrom.get() == nullptr || wideTo.get() == nullptr) {
    errno = ENOMEM;
    return false;
  }
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy
  // that could stop halfway.
  if (!MoveFileExW(wideFrom.get(), wideTo.get(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    errno = ErrnoFromWindows(GetLastError());
    return false;
  }
  return true;
#else
  return std::rename(from, to) == 0;
#endif
}

bool SyncDirectoryOf(const char* path) {
#if defined(_WIN32)
  (void)path;
  return true;
#else
  const std::size_t dir = DirectoryLength(path);
  // Two spare bytes cover both cases: "." with its zero when dir is 0, otherwise the directory
  // with its zero.
  char* directory = static_cast<char*>(std::malloc(dir + 2));
  if (directory == nullptr) {
    errno = ENOMEM;
    return false;
  }
  if (dir == 0) {
    std::memcpy(directory, ".", 2);
  } else {
    std::memcpy(directory, path, dir);
    directory[dir] = '\0';
  }
  const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::free(directory);
  if (fd < 0) return false;
  // File systems that cannot sync a directory say so with EINVAL; their
  // renames need nothing more.
  const bool synced = fsync(fd) == 0 || errno == EINVAL;
  // close may overwrite errno, so the result of fsync is kept across it.
  const int error = errno;
  close(fd);
  errno = error;
  return synced;
#endif
}

bool SyncDescriptor(int fd) {
#if defined(_WIN32)
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle)) {
    errno = ErrnoFromWindows(GetLastError());
    return false;
  }
  return true;
#else
  return fsync(fd) == 0;
#endif
}

bool CloseDescriptor(int fd) {
#if defined(_WIN32)
  return _close(fd) == 0;
#else
  return close(fd) == 0;
#endif
}

bool RemoveFile(const char* path) {
#if defined(_WIN32)
  WidePath wide(path);
  return wide.get() != nullptr && _wunlink(wide.get()) == 0;
#else
  return unlink(path) == 0;
#endif
}

}  // namespace kivra::internal::support
