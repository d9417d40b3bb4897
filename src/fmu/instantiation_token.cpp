/*
 * Computes the token on the first call of InstantiationToken and keeps it for the life of the
 * process. Compute feeds the library version, the FMU's identity and the rows of Variables() into
 * a Digest and prints its two hashes as hex. The order of the Add calls is part of the result, so
 * moving, adding or dropping one gives another token, and descriptions and saved states made with
 * the old one are refused.
 */
#include "fmu/instantiation_token.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "fmu/fmu_identity.h"
#include "fmu/variable_table.h"
#include "kivra/kivra.h"
#include "support/fnv1a.h"

namespace kivra::internal::fmu {

namespace {

// Two FNV-1a streams with different offsets give 128 bits.
struct Digest {
  uint64_t a = support::kFnv1aOffset;
  uint64_t b = 0x84222325cbf29ce4ULL;

  void Add(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
      a = support::Fnv1aStep(a, bytes[i]);
      b = support::Fnv1aStep(b, bytes[i]);
      b ^= b >> 29;
    }
  }
  // The terminating zero is hashed too, so neighbouring texts cannot run together: "ab", "c" and
  // "a", "bc" give different bytes.
  void Add(const std::string& text) { Add(text.c_str(), text.size() + 1); }
  void Add(uint64_t value) { Add(&value, sizeof value); }
};

std::string Compute() {
  Digest d;
  d.Add(std::string(kivra_version()));
  const FmuIdentity& identity = Identity();
  d.Add(std::string(identity.model_identifier));
  // An FMU with a cell of its own: the file and its bytes are part of the interface.
  if (*identity.cell_digest != '\0') {
    d.Add(std::string(identity.parameter_file));
    d.Add(std::string(identity.cell_digest));
  }
  for (const Variable& v : Variables()) {
    d.Add(v.name);
    d.Add(v.unit);
    d.Add(static_cast<uint64_t>(v.fmiRow->value_reference));
    d.Add(static_cast<uint64_t>(v.fmiRow->causality));
    d.Add(static_cast<uint64_t>(v.fmiRow->variability));
    d.Add(static_cast<uint64_t>(v.fmiRow->source));
    d.Add(static_cast<uint64_t>(v.index));
    uint64_t start_bits = 0;
    // The bit pattern counts, not a printed form, so the smallest change of a start value shows.
    std::memcpy(&start_bits, &v.start, sizeof start_bits);
    d.Add(start_bits);
    d.Add(v.string_start);
    d.Add(static_cast<uint64_t>(v.is_integer));
    for (const std::optional<double>& limit : {v.min, v.max}) {
      uint64_t bits = 0;
      if (limit) std::memcpy(&bits, &*limit, sizeof bits);
      // Keeps "no limit" apart from a limit of 0.0, whose bits are zero as well.
      d.Add(static_cast<uint64_t>(limit.has_value()));
      d.Add(bits);
    }
  }
  char text[40];
  // The groups of 8, 4 and 4 digits come from a, those of 4 and 12 from b; with braces, dashes and
  // the final zero that fills 39 of the 40 bytes.
  std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%04x-%012llx}",
                static_cast<unsigned>(d.a >> 32), static_cast<unsigned>((d.a >> 16) & 0xffff),
                static_cast<unsigned>(d.a & 0xffff), static_cast<unsigned>(d.b >> 48),
                static_cast<unsigned long long>(d.b & 0xffffffffffffULL));
  return text;
}

}  // namespace

const std::string& InstantiationToken() {
  static const std::string token = Compute();
  return token;
}

}  // namespace kivra::internal::fmu
