// Every heap request of the logging engine goes through these functions, so
// tests can make a chosen request fail and check that nothing leaks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivra::internal {

void* LogMalloc(size_t bytes);
void* LogCalloc(size_t count, size_t size);
void* LogRealloc(void* block, size_t bytes);
void LogFree(void* block);

// Test control: the k-th request from now (1 = the next one) fails once;
// 0 cancels a pending failure.
void LogFailAllocation(uint64_t k);
// Requests still to go before the pending failure (0: none pending).
uint64_t LogPendingAllocationFailure();
// Number of blocks taken and not yet released.
int64_t LogLiveBlocks();

}  // namespace kivra::internal