#include "support/non_finites.h"

#include <bit>
#include <cstdint>

namespace kivra::internal {

namespace {
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
}  // namespace

// Constant-initialized: the values are in place before any code runs, so
// instances registered on several threads at once never write them.
const double infDouble = std::bit_cast<double>(uint64_t{0x7FF0000000000000});
const double minusInfDouble = std::bit_cast<double>(uint64_t{0xFFF0000000000000});
const double nanDouble = kLittleEndian ? std::bit_cast<double>(uint64_t{0xFFF8000000000000})
                                 : std::bit_cast<double>(uint64_t{0x7FFFFFFFFFFFFFFF});
const float infSingle = std::bit_cast<float>(uint32_t{0x7F800000});
const float minusInfSingle = std::bit_cast<float>(uint32_t{0xFF800000});
const float nanSingle = kLittleEndian ? std::bit_cast<float>(uint32_t{0xFFC00000})
                                : std::bit_cast<float>(uint32_t{0x7FFFFFFF});

void InitNonFinites(size_t /*realSize*/) {}

}  // namespace kivra::internal