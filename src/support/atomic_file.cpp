#include "support/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>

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

namespace kivra::support {

namespace {

constexpr std::size_t kMaxBaseInName = 64;
constexpr int kCreateAttempts = 64;

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Seeded once from the system's random source, then a new value per call
// (from every thread), mixed with the clock.
uint64_t NameBits() {
  static const uint64_t seed = [] {
    uint64_t s = 0;
    try {
      std::random_device device;
      s = (static_cast<uint64_t>(device()) << 32) ^ device();
    } catch (...) {
    }
    return s ^ Mix(reinterpret_cast<uintptr_t>(&s));
  }();
  static std::atomic<uint64_t> counter{0};
  const uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  const uint64_t clock =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return Mix(seed ^ Mix(n) ^ Mix(clock + 1));
}

bool IsSeparator(char c) {
#if defined(_WIN32)
  return c == '/' || c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

std::size_t DirectoryLength(std::string_view path) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsSeparator(path[i])) length = i + 1;
  }
  return length;
}

#if defined(_WIN32)
// UTF-8 to UTF-16; empty when the text is not valid UTF-8.
std::wstring Wide(const std::string& path) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, wide.data(), n);
  wide.resize(static_cast<std::size_t>(n - 1));
  return wide;
}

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

void RemoveFile(const std::string& path) {
#if defined(_WIN32)
  const std::wstring wide = Wide(path);
  if (!wide.empty()) _wunlink(wide.c_str());
#else
  unlink(path.c_str());
#endif
}

}  // namespace

std::string TemporaryNameBeside(std::string_view target) {
  static const char kHex[] = "0123456789abcdef";
  const std::size_t dir = DirectoryLength(target);
  const std::size_t base = target.size() - dir;
  std::string name(target.substr(0, dir + (base < kMaxBaseInName ? base : kMaxBaseInName)));
  const uint64_t bits = NameBits();
  name += '.';
  for (int i = 0; i < 12; ++i) name += kHex[(bits >> (4 * i)) & 0xF];
  name += ".tmp";
  return name;
}

int CreateExclusive(const std::string& path) {
#if defined(_WIN32)
  const std::wstring wide = Wide(path);
  if (wide.empty()) {
    errno = EINVAL;
    return -1;
  }
  return _wopen(wide.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
#else
  return open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
}

bool ReplaceFile(const std::string& from, const std::string& to) {
#if defined(_WIN32)
  const std::wstring wideFrom = Wide(from);
  const std::wstring wideTo = Wide(to);
  if (wideFrom.empty() || wideTo.empty()) {
    errno = EINVAL;
    return false;
  }
  if (!MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    errno = ErrnoFromWindows(GetLastError());
    return false;
  }
  return true;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

bool SyncDirectoryOf(const std::string& path) {
#if defined(_WIN32)
  (void)path;
  return true;
#else
  const std::size_t dir = DirectoryLength(path);
  const std::string directory = dir == 0 ? std::string(".") : path.substr(0, dir);
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // File systems that cannot sync a directory say so with EINVAL; their
  // renames need nothing more.
  const bool synced = fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  close(fd);
  errno = error;
  return synced;
#endif
}

AtomicFile::~AtomicFile() { Abandon(); }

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
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string name = TemporaryNameBeside(target);
    errno = 0;
    const int fd = CreateExclusive(name);
    if (fd >= 0) {
      fd_ = fd;
      temporary_ = std::move(name);
      return true;
    }
    if (errno != EEXIST) break;
  }
  return Fail(Step::kCreate, errno);
}

bool AtomicFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0 || failedStep_ != Step::kNone) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
#if defined(_WIN32)
    const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    const int n = _write(fd_, p, chunk);
#else
    const ssize_t n = ::write(fd_, p, size);
#endif
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(Step::kWrite, n == 0 ? ENOSPC : errno);
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool AtomicFile::Commit() {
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
  fd_ = -1;
  if (!CloseDescriptor(fd)) Fail(Step::kSync, errno);
  if (failedStep_ == Step::kNone && !ReplaceFile(temporary_, target_)) {
    Fail(Step::kReplace, errno);
  }
  if (failedStep_ != Step::kNone) {
    RemoveFile(temporary_);
    return false;
  }
  if (!SyncDirectoryOf(target_)) return Fail(Step::kSyncDirectory, errno);
  return true;
}

void AtomicFile::Abandon() {
  if (fd_ < 0) return;
  CloseDescriptor(fd_);
  fd_ = -1;
  RemoveFile(temporary_);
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

}  // namespace kivra::support
