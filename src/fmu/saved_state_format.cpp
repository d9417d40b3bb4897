/*
 * Packs an instance's state into one byte vector and takes it apart again. PackState appends the
 * fields in a fixed order and adds a hash of them last; UnpackState tests signature, format and
 * hash, then walks the same fields with a Cursor. The two must therefore change together, and
 * kFormat with them. The caller's UnpackedState is assigned only after the last test, so a refused
 * state leaves it as it was.
 */
#include "fmu/saved_state_format.h"

#include <cstring>

#include "support/fnv1a.h"

namespace kivra::internal::fmu {

namespace {

constexpr char kMagic[8] = {'K', 'I', 'V', 'R', 'A', 'F', 'M', 'U'};
constexpr uint32_t kFormat = 2;
constexpr size_t kCheckBytes = 8;

// Shifting puts the low byte first whatever the machine's own byte order: the value 2 in 4 bytes
// becomes 02 00 00 00. GetBytes is the inverse.
void PutBytes(std::vector<unsigned char>& out, uint64_t value, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

uint64_t GetBytes(const unsigned char* p, int n) {
  uint64_t value = 0;
  for (int i = 0; i < n; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
  return value;
}

void PutText(std::vector<unsigned char>& out, const std::string& text) {
  PutBytes(out, text.size(), 4);
  out.insert(out.end(), text.begin(), text.end());
}

class Cursor {
 public:
  Cursor(const unsigned char* bytes, size_t size, std::string& why)
      : bytes_(bytes), size_(size), why_(why) {}
  // Compares n with what is left instead of adding it to at_, so a huge length read from the bytes
  // cannot overflow the sum. This relies on at_ never passing size_.
  bool Need(size_t n) {
    if (size_ - at_ >= n) return true;
    why_ = "truncated (" + std::to_string(size_) + " bytes)";
    return false;
  }
  bool Number(uint64_t& value, int n) {
    if (!Need(static_cast<size_t>(n))) return false;
    value = GetBytes(bytes_ + at_, n);
    at_ += static_cast<size_t>(n);
    return true;
  }
  bool Text(std::string& text) {
    uint64_t n = 0;
    if (!Number(n, 4) || !Need(n)) return false;
    text.assign(reinterpret_cast<const char*>(bytes_ + at_), n);
    at_ += n;
    return true;
  }
  const unsigned char* here() const { return bytes_ + at_; }
  size_t left() const { return size_ - at_; }
  // Does not check: the caller must already know that n bytes are left.
  void Skip(size_t n) { at_ += n; }

 private:
  const unsigned char* bytes_;
  size_t size_;
  size_t at_ = 0;
  std::string& why_;
};

}  // namespace

std::vector<unsigned char> PackState(const std::string& token, const StateHeader& header,
                                     const std::vector<unsigned char>& engine_blob) {
  std::vector<unsigned char> out(kMagic, kMagic + sizeof kMagic);
  PutBytes(out, kFormat, 4);
  PutText(out, token);
  PutBytes(out, header.phase, 4);
  uint64_t time_bits = 0;
  // Copying the bits brings the double back exactly, with no rounding through text.
  std::memcpy(&time_bits, &header.start_time, sizeof time_bits);
  PutBytes(out, time_bits, 8);
  PutText(out, header.result_file);
  PutText(out, header.parameter_file);
  PutBytes(out, engine_blob.size(), 8);
  out.insert(out.end(), engine_blob.begin(), engine_blob.end());
  PutBytes(out, support::Fnv1a(out.data(), out.size()), 8);
  return out;
}

bool UnpackState(const unsigned char* bytes, size_t size, const std::string& token,
                 UnpackedState& state, std::string& why) {
  if (size < sizeof kMagic || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
    why = "not a state of this FMU (wrong signature)";
    return false;
  }
  // The fixed parts take 8 bytes of signature, 4 of format and 8 of check, 20 in all. With fewer,
  // the subtraction that gives body could wrap around or the Skip below could pass the end.
  if (size < sizeof kMagic + 4 + kCheckBytes) {
    why = "truncated (" + std::to_string(size) + " bytes)";
    return false;
  }
  const uint64_t format = GetBytes(bytes + sizeof kMagic, 4);
  if (format != kFormat) {
    why = "format " + std::to_string(format) + ", expected " + std::to_string(kFormat);
    return false;
  }
  // The check first: nothing of a changed state is read.
  const size_t body = size - kCheckBytes;
  if (support::Fnv1a(bytes, body) != GetBytes(bytes + body, 8)) {
    why = "its check does not match its bytes (changed or truncated)";
    return false;
  }
  Cursor in(bytes, body, why);
  in.Skip(sizeof kMagic + 4);
  std::string saved_token;
  if (!in.Text(saved_token)) return false;
  if (saved_token != token) {
    why = "taken from another FMU or build (token differs)";
    return false;
  }
  UnpackedState unpacked;
  uint64_t phase = 0, time_bits = 0, engine_size = 0;
  if (!in.Number(phase, 4) || !in.Number(time_bits, 8) ||
      !in.Text(unpacked.header.result_file) || !in.Text(unpacked.header.parameter_file) ||
      !in.Number(engine_size, 8)) {
    return false;
  }
  // The blob has to fill the rest of the body exactly, which rules out a short blob as well as
  // stray bytes after it.
  if (engine_size != in.left()) {
    why = "length field says " + std::to_string(engine_size) + " bytes of model state, " +
          std::to_string(in.left()) + " follow";
    return false;
  }
  unpacked.header.phase = static_cast<uint32_t>(phase);
  std::memcpy(&unpacked.header.start_time, &time_bits, sizeof time_bits);
  unpacked.engine = in.here();
  unpacked.engine_size = static_cast<size_t>(engine_size);
  state = std::move(unpacked);
  return true;
}

}  // namespace kivra::internal::fmu
