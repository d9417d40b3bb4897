/*
 * BeginResult opens a new file under a drawn name, the caller writes to pending->file, and then
 * either CommitResult or AbandonResult closes it and frees the name. The PendingResult carries the
 * open file and its name between these calls.
 */
#include "logging/result_file.h"

#include <cerrno>

#include "logging/log_file_io.h"
#include "logging/log_memory.h"
#include "support/file_replacement.h"

namespace kivra::internal {
namespace {

constexpr int kCreateAttempts = 64;

}  // namespace

bool BeginResult(const char* target, PendingResult* pending) {
  *pending = PendingResult{};
  if (!LogFileReplaceable(target)) return false;
  char* name = static_cast<char*>(LogMalloc(support::TemporaryNameLength(target) + 1));
  if (name == nullptr) return false;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    support::DrawTemporaryName(target, name);
    if (LogFileCreate(name, &pending->file)) {
      pending->tempPath = name;
      return true;
    }
    // Only a name already in use is worth another draw; any other error, such as a full disk,
    // would meet the next name too.
    if (errno != EEXIST) break;
  }
  LogFree(name);
  return false;
}

CommitOutcome CommitResult(PendingResult* pending, const char* target) {
  CommitOutcome outcome = CommitOutcome::kDone;
  if (!LogFileSync(&pending->file)) outcome = CommitOutcome::kWriteFailed;
  // The close runs even after a failed sync, because the stream must be released before the file
  // is removed below.
  if (!LogFileClose(&pending->file)) outcome = CommitOutcome::kWriteFailed;
  if (outcome == CommitOutcome::kDone && !LogFileRename(pending->tempPath, target)) {
    outcome = CommitOutcome::kReplaceFailed;
  }
  // In place now; the directory sync only makes the rename last.
  if (outcome == CommitOutcome::kDone) LogFileSyncDirectory(target);
  if (outcome != CommitOutcome::kDone) LogFileRemove(pending->tempPath);
  LogFree(pending->tempPath);
  pending->tempPath = nullptr;
  return outcome;
}

void AbandonResult(PendingResult* pending) {
  if (pending->file.stream != nullptr) LogFileClose(&pending->file);
  if (pending->tempPath != nullptr) LogFileRemove(pending->tempPath);
  LogFree(pending->tempPath);
  *pending = PendingResult{};
}

}  // namespace kivra::internal
