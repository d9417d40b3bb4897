// FNV-1a against the published test vectors of its authors.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "support/fnv1a.h"

namespace kivra::internal::support {
namespace {

uint32_t Fnv1a32(const char* text) {
  uint32_t h = kFnv1a32Offset;
  for (const char* p = text; *p != '\0'; ++p) h = Fnv1a32Step(h, static_cast<unsigned char>(*p));
  return h;
}

TEST(Fnv1a, GivesThePublishedValues) {
  const struct {
    const char* text;
    uint64_t hash64;
    uint32_t hash32;
  } cases[] = {
      {"", 0xcbf29ce484222325ULL, 0x811c9dc5u},
      {"a", 0xaf63dc4c8601ec8cULL, 0xe40c292cu},
      {"foobar", 0x85944171f73967e8ULL, 0xbf9cf968u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Fnv1a(c.text, std::strlen(c.text)), c.hash64) << c.text;
    EXPECT_EQ(Fnv1a32(c.text), c.hash32) << c.text;
  }
  // A hash carried on over a second piece is the hash of the whole.
  EXPECT_EQ(Fnv1a("bar", 3, Fnv1a("foo", 3)), Fnv1a("foobar", 6));
}

}  // namespace
}  // namespace kivra::internal::support
