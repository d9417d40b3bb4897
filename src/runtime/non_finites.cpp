/*
 * Builds the infinities and NaNs from their IEEE 754 bit patterns; the six globals read as zero
 * until InitNonFinites has run.
 */
#include "runtime/non_finites.h"

#include <cstdint>
#include <cstring>

namespace kivra {

double infDouble = 0.0;
double minusInfDouble = 0.0;
double nanDouble = 0.0;
float infSingle = 0.0F;
float minusInfSingle = 0.0F;
float nanSingle = 0.0F;

namespace {

template <typename T, typename Bits>
T FromBits(Bits bits) {
  static_assert(sizeof(T) == sizeof(Bits));
  T value;
  // Copying the bytes avoids the undefined behaviour of reading an integer through a
  // floating-point pointer.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool IsLittleEndian() {
  const uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

}  // namespace

void InitNonFinites(size_t /*realSize*/) {
  const bool little = IsLittleEndian();
  infDouble = FromBits<double>(uint64_t{0x7FF0000000000000});
  minusInfDouble = FromBits<double>(uint64_t{0xFFF0000000000000});
  // Byte order selects only which quiet NaN is used; the infinities have the same pattern either
  // way.
  nanDouble = little ? FromBits<double>(uint64_t{0xFFF8000000000000})
                     : FromBits<double>(uint64_t{0x7FFFFFFFFFFFFFFF});
  infSingle = FromBits<float>(uint32_t{0x7F800000});
  minusInfSingle = FromBits<float>(uint32_t{0xFF800000});
  nanSingle = little ? FromBits<float>(uint32_t{0xFFC00000}) : FromBits<float>(uint32_t{0x7FFFFFFF});
}

}  // namespace kivra
