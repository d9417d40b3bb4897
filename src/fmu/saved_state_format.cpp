#include "fmu/saved_state_format.h"

#include <cstring>

namespace kivra::internal::fmu {

namespace {

constexpr char kMagic[8] = {'K', 'I', 'V', 'R', 'A', 'F', 'M', 'U'};
constexpr uint32_t kFormat = 1;

void PutBytes(std::vector<unsigned char>& out, uint64_t value, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

uint64_t GetBytes(const unsigned char* p, int n) {
  uint64_t value = 0;
  for (int i = 0; i < n; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
  return value;
}

}  // namespace

std::vector<unsigned char> PackState(const std::string& token, double start_time,
                                     const std::vector<unsigned char>& engine_blob) {
  std::vector<unsigned char> out(kMagic, kMagic + sizeof kMagic);
  PutBytes(out, kFormat, 4);
  PutBytes(out, token.size(), 4);
  out.insert(out.end(), token.begin(), token.end());
  uint64_t time_bits = 0;
  std::memcpy(&time_bits, &start_time, sizeof time_bits);
  PutBytes(out, time_bits, 8);
  PutBytes(out, engine_blob.size(), 8);
  out.insert(out.end(), engine_blob.begin(), engine_blob.end());
  return out;
}

bool UnpackState(const unsigned char* bytes, size_t size, const std::string& token,
                 UnpackedState& state, std::string& why) {
  size_t at = 0;
  auto need = [&](size_t n) {
    if (size - at >= n) return true;
    why = "truncated (" + std::to_string(size) + " bytes)";
    return false;
  };
  if (!need(sizeof kMagic)) return false;
  if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
    why = "not a state of this FMU (wrong signature)";
    return false;
  }
  at += sizeof kMagic;
  if (!need(8)) return false;
  const uint64_t format = GetBytes(bytes + at, 4);
  const uint64_t token_size = GetBytes(bytes + at + 4, 4);
  at += 8;
  if (format != kFormat) {
    why = "format " + std::to_string(format) + ", expected " + std::to_string(kFormat);
    return false;
  }
  if (!need(token_size)) return false;
  if (token_size != token.size() || std::memcmp(bytes + at, token.data(), token.size()) != 0) {
    why = "taken from another FMU or build (token differs)";
    return false;
  }
  at += token_size;
  if (!need(16)) return false;
  const uint64_t time_bits = GetBytes(bytes + at, 8);
  const uint64_t engine_size = GetBytes(bytes + at + 8, 8);
  at += 16;
  if (engine_size != size - at) {
    why = "length field says " + std::to_string(engine_size) + " bytes of model state, " +
          std::to_string(size - at) + " follow";
    return false;
  }
  std::memcpy(&state.start_time, &time_bits, sizeof time_bits);
  state.engine = bytes + at;
  state.engine_size = static_cast<size_t>(engine_size);
  return true;
}

}  // namespace kivra::internal::fmu
