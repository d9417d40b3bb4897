// FNV-1a, 64 and 32 bits, for checksums and fingerprints (not for security).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivra::internal::support {

inline constexpr uint64_t kFnv1aOffset = 0xcbf29ce484222325ULL;
inline constexpr uint64_t kFnv1aPrime = 0x100000001b3ULL;

// One byte into the running hash.
constexpr uint64_t Fnv1aStep(uint64_t hash, unsigned char byte) {
  return (hash ^ byte) * kFnv1aPrime;
}

inline uint64_t Fnv1a(const void* data, std::size_t size, uint64_t hash = kFnv1aOffset) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = Fnv1aStep(hash, bytes[i]);
  return hash;
}

inline constexpr uint32_t kFnv1a32Offset = 2166136261u;
inline constexpr uint32_t kFnv1a32Prime = 16777619u;

constexpr uint32_t Fnv1a32Step(uint32_t hash, unsigned char byte) {
  return (hash ^ byte) * kFnv1a32Prime;
}

}  // namespace kivra::internal::support
