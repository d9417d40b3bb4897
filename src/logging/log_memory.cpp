#include "logging/log_memory.h"

#include <cstdlib>

namespace kivra {
namespace {

uint64_t failCountdown = 0;
int64_t liveBlocks = 0;

bool ShouldFail() {
  if (failCountdown == 0) return false;
  return --failCountdown == 0;
}

}  // namespace

// Zero-byte requests still return a distinct block, so "null" always means failure.
void* LogMalloc(size_t bytes) {
  if (ShouldFail()) return nullptr;
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p != nullptr) ++liveBlocks;
  return p;
}

void* LogCalloc(size_t count, size_t size) {
  if (ShouldFail()) return nullptr;
  void* p = (count == 0 || size == 0) ? std::calloc(1, 1) : std::calloc(count, size);
  if (p != nullptr) ++liveBlocks;
  return p;
}

void* LogRealloc(void* block, size_t bytes) {
  if (ShouldFail()) return nullptr;
  void* p = std::realloc(block, bytes == 0 ? 1 : bytes);
  if (p != nullptr && block == nullptr) ++liveBlocks;
  return p;
}

void LogFree(void* block) {
  if (block == nullptr) return;
  --liveBlocks;
  std::free(block);
}

void LogFailAllocation(uint64_t k) { failCountdown = k; }

int64_t LogLiveBlocks() { return liveBlocks; }

}  // namespace kivra
