/*
 * Writes results to a temporary file that replaces its target only on Commit, and keeps the first
 * write failure as text for messages. Create opens the pending file, Write fills it, and Commit or
 * Abandon ends it; open_ marks that one of these is still due, so the destructor cleans up only
 * what was left pending. The free functions test targets before a run and clear leftover
 * temporaries.
 */
#include "result_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "console_platform.h"

namespace kivra::internal::host {

namespace {

// Code 0 means the system gave no reason, so the text stands alone.
std::string Reason(const char* what, int code) {
  return code != 0 ? std::string(what) + ": " + std::strerror(code) : std::string(what);
}

bool IsTemporaryOf(const std::string& file, const std::string& name) {
  constexpr std::size_t kHexDigits = 12;
  // For "steps.csv" the length must be 9 + 1 + 12 + 4 = 26. The size is tested first, so the
  // indexing and the subtraction below stay in range.
  if (file.size() != name.size() + 1 + kHexDigits + 4 || file.compare(0, name.size(), name) != 0 ||
      file[name.size()] != '.' || file.compare(file.size() - 4, 4, ".tmp") != 0) {
    return false;
  }
  for (std::size_t i = name.size() + 1; i < name.size() + 1 + kHexDigits; ++i) {
    const char c = file[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string TargetProblem(const std::filesystem::path& target) {
  // Goes through a real Create and removes the temporary again, so the target itself is not
  // touched.
  ResultFile probe;
  if (!probe.Create(target)) return probe.error();
  probe.Abandon();
  return "";
}

bool TargetsWritable(const std::vector<std::filesystem::path>& targets) {
  for (const std::filesystem::path& target : targets) {
    const std::string problem = TargetProblem(target);
    if (!problem.empty()) {
      std::fprintf(stderr, "kivra-host: cannot write '%s': %s\n", Utf8FromPath(target).c_str(),
                   problem.c_str());
      return false;
    }
  }
  return true;
}

void RemoveStaleTemporaries(const std::filesystem::path& dir,
                            const std::vector<std::string>& names) {
  std::error_code ec;
  // If dir cannot be opened, ec takes the error and the loop has no entries.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string file = Utf8FromPath(entry.path().filename());
    bool ours = false;
    for (const std::string& name : names) ours = ours || IsTemporaryOf(file, name);
    std::error_code statError;
    // is_regular_file follows links, so a link to a regular file needs the separate is_symlink
    // test to be left alone.
    if (ours && entry.is_regular_file(statError) && !entry.is_symlink(statError)) {
      std::filesystem::remove(entry.path(), statError);
    }
  }
}

ResultFile::~ResultFile() { Abandon(); }

bool ResultFile::Create(const std::filesystem::path& target) {
  target_ = Utf8FromPath(target);
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec)) {
    error_ = Reason("cannot replace it", EISDIR);
    return false;
  }
  // Cleared so that an errno left by an earlier call is not reported as the reason here.
  errno = 0;
  if (!BeginResult(target_.c_str(), &pending_)) {
    error_ = Reason("cannot create a temporary file beside it", errno);
    return false;
  }
  open_ = true;
  // The 64 KiB buffer has to be set before the first write to the stream.
  std::setvbuf(pending_.file.stream, nullptr, _IOFBF, 1 << 16);
  return true;
}

bool ResultFile::Write(const void* data, std::size_t bytes) {
  if (failed_) return false;
  errno = 0;
  if (LogFileWrite(&pending_.file, data, bytes) == bytes) return true;
  Fail();
  return false;
}

// Reads errno, so call it straight after the failed write; later calls keep the first reason.
void ResultFile::Fail() {
  if (failed_) return;
  failed_ = true;
  error_ = Reason("write failed", errno);
}

bool ResultFile::Commit() {
  if (!open_) return false;
  // Cleared before either outcome, so a later Abandon or the destructor does not release pending_
  // a second time.
  open_ = false;
  if (failed_) {
    AbandonResult(&pending_);
    return false;
  }
  errno = 0;
  const CommitOutcome outcome = CommitResult(&pending_, target_.c_str());
  if (outcome == CommitOutcome::kWriteFailed) {
    failed_ = true;
    error_ = Reason("write failed", errno);
  } else if (outcome == CommitOutcome::kReplaceFailed) {
    failed_ = true;
    error_ = Reason("cannot rename the temporary file over it", errno);
  }
  return !failed_;
}

void ResultFile::Abandon() {
  if (!open_) return;
  open_ = false;
  AbandonResult(&pending_);
}

}  // namespace kivra::internal::host
