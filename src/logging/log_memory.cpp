/*
 * Wraps the C heap functions with a failure countdown and a count of live blocks. LogMalloc,
 * LogCalloc and LogRealloc draw on the same countdown through ShouldFail, so k counts requests of
 * all three kinds together.
 */
#include "logging/log_memory.h"

#include <atomic>
#include <cstdlib>

namespace kivra::internal {
namespace {

// Test seams, shared by every thread: the only mutable globals of the engine.
std::atomic<uint64_t> failCountdown{0};
std::atomic<int64_t> liveBlocks{0};

bool ShouldFail() {
  uint64_t left = failCountdown.load(std::memory_order_relaxed);
  while (left != 0) {
    if (failCountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      return left == 1;
    }
  }
  return false;
}

}  // namespace

// Zero-byte requests still return a distinct block, so "null" always means failure.
void* LogMalloc(size_t bytes) {
  if (ShouldFail()) return nullptr;
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p != nullptr) liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void* LogCalloc(size_t count, size_t size) {
  if (ShouldFail()) return nullptr;
  void* p = (count == 0 || size == 0) ? std::calloc(1, 1) : std::calloc(count, size);
  if (p != nullptr) liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return p;
}

// On failure, injected or real, the old block stays valid and still belongs to the caller.
// Resizing an existing block leaves the live count alone; only a null block, where this acts as an
// allocation, adds one.
void* LogRealloc(void* block, size_t bytes) {
  if (ShouldFail()) return nullptr;
  void* p = std::realloc(block, bytes == 0 ? 1 : bytes);
  if (p != nullptr && block == nullptr) liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void LogFree(void* block) {
  if (block == nullptr) return;
  // Null returned above, so the count drops only for a real block.
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

void LogFailAllocation(uint64_t k) { failCountdown.store(k, std::memory_order_relaxed); }

uint64_t LogPendingAllocationFailure() { return failCountdown.load(std::memory_order_relaxed); }

int64_t LogLiveBlocks() { return liveBlocks.load(std::memory_order_relaxed); }

}  // namespace kivra::internal
