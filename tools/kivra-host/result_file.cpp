#include "result_file.h"

#include <cerrno>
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

namespace kivra::host {

namespace {

std::string Reason(const char* what, int code) {
  return std::string(what) + ": " + std::strerror(code);
}

#if defined(_WIN32)

std::FILE* CreateExclusive(const std::filesystem::path& path, int& code) {
  const int fd = _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    code = errno;
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "wb");
  if (f == nullptr) {
    code = errno;
    _close(fd);
  }
  return f;
}

int SyncFile(std::FILE* f) { return _commit(_fileno(f)) == 0 ? 0 : errno; }

int ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
}

void SyncDirectory(const std::filesystem::path&) {}

#else

std::FILE* CreateExclusive(const std::filesystem::path& path, int& code) {
  const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    code = errno;
    return nullptr;
  }
  std::FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    code = errno;
    close(fd);
  }
  return f;
}

int SyncFile(std::FILE* f) { return fsync(fileno(f)) == 0 ? 0 : errno; }

int ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Makes the rename itself durable.
void SyncDirectory(const std::filesystem::path& dir) {
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

#endif

}  // namespace

ResultFile::~ResultFile() { Abandon(); }

bool ResultFile::Create(const std::filesystem::path& target) {
  target_ = target;
  std::random_device seed;
  std::mt19937_64 random(seed());
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  int code = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix = ".tmp.";
    for (int i = 0; i < 6; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
    temporary_ = target;
    temporary_ += suffix;
    file_ = CreateExclusive(temporary_, code);
    if (file_ != nullptr) {
      std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
      return true;
    }
    if (code != EEXIST) break;
  }
  error_ = Reason("cannot create a temporary file beside it", code);
  temporary_.clear();
  return false;
}

void ResultFile::Fail(const char* what) {
  if (failed_) return;
  failed_ = true;
  error_ = Reason(what, errno);
}

bool ResultFile::Commit() {
  if (file_ == nullptr) return false;
  if (!failed_ && std::fflush(file_) != 0) Fail("write failed");
  if (!failed_) {
    if (const int code = SyncFile(file_); code != 0) {
      failed_ = true;
      error_ = Reason("sync failed", code);
    }
  }
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (!failed_ && closed != 0) Fail("close failed");
  if (!failed_) {
    if (const int code = ReplaceFile(temporary_, target_); code != 0) {
      failed_ = true;
      error_ = Reason("cannot rename the temporary file over it", code);
    }
  }
  if (failed_) {
    std::error_code ec;
    std::filesystem::remove(temporary_, ec);
    temporary_.clear();
    return false;
  }
  SyncDirectory(target_.parent_path());
  temporary_.clear();
  return true;
}

void ResultFile::Abandon() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    std::error_code ec;
    std::filesystem::remove(temporary_, ec);
    temporary_.clear();
  }
}

}  // namespace kivra::host
