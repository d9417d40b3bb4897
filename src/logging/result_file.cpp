#include "logging/result_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "logging/log_file_io.h"
#include "logging/log_memory.h"

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

namespace kivra {
namespace {

constexpr size_t kMaxBaseInName = 64;
constexpr int kCreateAttempts = 64;
constexpr size_t kSuffixLength = sizeof ".0123456789ab.tmp" - 1;

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Different in every process, thread and call, so that writers sharing a
// directory rarely try the same name; a clash only costs another attempt.
uint64_t NameSeed(const void* caller) {
#if defined(_WIN32)
  const uint64_t pid = static_cast<uint64_t>(_getpid());
  const uint64_t thread = static_cast<uint64_t>(GetCurrentThreadId());
  LARGE_INTEGER ticks;
  QueryPerformanceCounter(&ticks);
  const uint64_t clock = static_cast<uint64_t>(ticks.QuadPart);
#else
  const uint64_t pid = static_cast<uint64_t>(getpid());
  const uint64_t thread = reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(pthread_self()));
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t clock = static_cast<uint64_t>(now.tv_sec) * 1000000000u +
                         static_cast<uint64_t>(now.tv_nsec);
#endif
  return Mix(pid) ^ Mix(thread + 1) ^ Mix(clock + 2) ^ Mix(reinterpret_cast<uintptr_t>(caller));
}

size_t DirectoryLength(const char* target) {
  size_t length = 0;
  for (size_t i = 0; target[i] != '\0'; ++i) {
#if defined(_WIN32)
    if (target[i] == '/' || target[i] == '\\' || target[i] == ':') length = i + 1;
#else
    if (target[i] == '/') length = i + 1;
#endif
  }
  return length;
}

void WriteSuffix(char* at, uint64_t value) {
  static const char kHex[] = "0123456789abcdef";
  at[0] = '.';
  for (int i = 0; i < 12; ++i) at[1 + i] = kHex[(value >> (4 * i)) & 0xF];
  std::memcpy(at + 13, ".tmp", sizeof ".tmp");
}

}  // namespace

bool BeginResult(const char* target, PendingResult* pending) {
  *pending = PendingResult{};
  if (!LogFileReplaceable(target)) return false;
  const size_t dir = DirectoryLength(target);
  const size_t baseLength = std::strlen(target + dir);
  // A long name is shortened, so the temporary name stays within the limits
  // of the target's file system.
  const size_t kept = baseLength < kMaxBaseInName ? baseLength : kMaxBaseInName;
  char* name = static_cast<char*>(LogMalloc(dir + kept + kSuffixLength + 1));
  if (name == nullptr) return false;
  std::memcpy(name, target, dir + kept);
  const uint64_t seed = NameSeed(pending);
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    WriteSuffix(name + dir + kept, Mix(seed + static_cast<uint64_t>(attempt)));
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
