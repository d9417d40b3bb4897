// Byte layout of a saved FMU state: a header that names this FMU and its
// interface, the start time, then the library's own self-checking state blob.
//   "KIVRAFMU" | format u32 | token length u32 | token | start time f64 |
//   blob length u64 | blob          (integers and doubles little-endian)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kivra::internal::fmu {

std::vector<unsigned char> PackState(const std::string& token, double start_time,
                                     const std::vector<unsigned char>& engine_blob);

struct UnpackedState {
  double start_time = 0.0;
  const unsigned char* engine = nullptr;  // points into the bytes given to UnpackState
  size_t engine_size = 0;
};

// False, with the reason in why, for bytes that are not a state of an FMU
// with this token (truncated, foreign, another build's).
bool UnpackState(const unsigned char* bytes, size_t size, const std::string& token,
                 UnpackedState& state, std::string& why);

}  // namespace kivra::internal::fmu
