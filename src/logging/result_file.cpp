#include "logging/result_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "logging/log_file_io.h"
#include "logging/log_memory.h"
#include "support/atomic_file.h"

namespace kivra {
namespace {

constexpr int kCreateAttempts = 64;

}  // namespace

bool BeginResult(const char* target, PendingResult* pending) {
  *pending = PendingResult{};
  if (!LogFileReplaceable(target)) return false;
  // Every name drawn for target has the same length.
  std::string drawn = support::TemporaryNameBeside(target);
  char* name = static_cast<char*>(LogMalloc(drawn.size() + 1));
  if (name == nullptr) return false;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    if (attempt > 0) drawn = support::TemporaryNameBeside(target);
    std::memcpy(name, drawn.c_str(), drawn.size() + 1);
    if (LogFileCreate(name, &pending->file)) {
      pending->tempPath = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  LogFree(name);
  return false;
}

CommitOutcome CommitResult(PendingResult* pending, const char* target) {
  CommitOutcome outcome = CommitOutcome::kDone;
  if (!LogFileSync(&pending->file)) outcome = CommitOutcome::kWriteFailed;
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

}  // namespace kivra
