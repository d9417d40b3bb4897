/*
 * Checks a target path step by step and returns the first problem found as text.
 * ResultTargetProblem looks at the name and its directory, then lets WhatIsThere sort what the
 * path holds, and at last creates a temporary file with BeginResult and drops it with
 * AbandonResult. The target itself is only read.
 */
#include "logging/result_target.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "logging/result_file.h"
#include "support/wide_path.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace kivra::internal {
namespace {

constexpr std::size_t kHeaderBytes = 128;

enum class Existing { kNone, kMatFile, kOther, kUnreadable };

FILE* OpenForReading(const char* path) {
#if defined(_WIN32)
  support::WidePath wide(path);
  return wide.get() != nullptr ? _wfopen(wide.get(), L"rb") : nullptr;
#else
  return std::fopen(path, "rb");
#endif
}

bool IsDirectory(const char* path) {
#if defined(_WIN32)
  support::WidePath wide(path);
  if (wide.get() == nullptr) return false;
  const DWORD attributes = GetFileAttributesW(wide.get());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

Existing WhatIsThere(const char* path) {
  // Directories are ruled out first, since fopen can open one for reading on some POSIX systems.
  if (IsDirectory(path)) return Existing::kOther;
  errno = 0;
  FILE* file = OpenForReading(path);
  // Only ENOENT counts as a free path; after any other error, such as EACCES, something may be
  // there.
  if (file == nullptr) return errno == ENOENT ? Existing::kNone : Existing::kUnreadable;
  unsigned char header[kHeaderBytes];
  const std::size_t got = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  return IsMatHeader(header, got) ? Existing::kMatFile : Existing::kOther;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(
#if defined(_WIN32)
      "/\\"
#else
      "/"
#endif
  );
  if (slash == std::string::npos) return ".";
  // The substring would be empty here. "/out.mat" yields "/", "runs/out.mat" yields "runs" and
  // "out.mat" yields ".".
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool IsMatHeader(const unsigned char* bytes, std::size_t size) {
  static constexpr char kText[] = "MATLAB 5.0 MAT-file";
  if (size < kHeaderBytes) return false;
  // The terminator is left out, so 19 characters are compared and the header text may run on after
  // them.
  if (std::memcmp(bytes, kText, sizeof kText - 1) != 0) return false;
  // The last two bytes give the byte order, and files of either order are accepted.
  const bool little = bytes[126] == 'I' && bytes[127] == 'M';
  const bool big = bytes[126] == 'M' && bytes[127] == 'I';
  return little || big;
}

std::string ResultTargetProblem(const char* target) {
  const std::string path = target;
  if (path.empty()) return "no file name";
  const std::string directory = DirectoryOf(path);
  if (!IsDirectory(directory.c_str())) {
    return "the directory '" + directory + "' does not exist";
  }
  switch (WhatIsThere(target)) {
    case Existing::kOther:
      return "it exists and is not a MAT-file; only a MAT-file is replaced";
    case Existing::kUnreadable:
      return std::string("it exists and cannot be read: ") + std::strerror(errno);
    case Existing::kNone:
    case Existing::kMatFile:
      break;
  }
  // The file is written beside its target and renamed over it: try that
  // temporary file once.
  PendingResult pending{};
  errno = 0;
  if (!BeginResult(target, &pending)) {
    // Copied at once, because building the message may change errno.
    const int error = errno;
    return "no file can be created in '" + directory + "'" +
           (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
  }
  AbandonResult(&pending);
  return {};
}

}  // namespace kivra::internal
