// Byte layout of a saved FMU state: a header that names this FMU and its
// interface, where the instance was in its calling sequence, its start
// time and file parameters, the library's own state blob, and a check over
// all bytes before it, so that a changed byte anywhere is refused.
//   "KIVRAFMU" | format u32 | token length u32 | token | phase u32 |
//   start time f64 | result_file length u32 | result_file |
//   parameter_file length u32 | parameter_file | blob length u64 | blob |
//   FNV-1a 64 of everything before          (little-endian throughout)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kivra::internal::fmu {

// Everything of an instance a state carries besides the library's blob.
struct StateHeader {
  uint32_t phase = 0;
  double start_time = 0.0;
  std::string result_file;
  std::string parameter_file;
};

std::vector<unsigned char> PackState(const std::string& token, const StateHeader& header,
                                     const std::vector<unsigned char>& engine_blob);

struct UnpackedState {
  StateHeader header;
  const unsigned char* engine = nullptr;  // points into the bytes given to UnpackState
  size_t engine_size = 0;
};

// False, with the reason in why, for bytes that are not a state of an FMU
// with this token (truncated, foreign, another build's, changed).
bool UnpackState(const unsigned char* bytes, size_t size, const std::string& token,
                 UnpackedState& state, std::string& why);

}  // namespace kivra::internal::fmu
