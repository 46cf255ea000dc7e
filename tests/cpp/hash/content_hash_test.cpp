/*
 * Tests the BLAKE3 hex helpers against fixed digests, and checks that a cut of n characters is the
 * first n hex digits of the full 64-digit digest, and that bytes after a NUL are still hashed.
 */
#include "hash/content_hash.hpp"

#include <gtest/gtest.h>

namespace {

using nolvex::hash::blake3_hex;
using nolvex::hash::content_hash;

// Reference digests from the BLAKE3 test vectors.
TEST(ContentHash, KnownDigests) {
  EXPECT_EQ(blake3_hex(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(blake3_hex("abc"), "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
}

TEST(ContentHash, CutsArePrefixes) {
  const std::string full = blake3_hex("hello world");
  for (std::size_t n : {0u, 1u, 12u, 16u, 24u, 63u, 64u}) {
    EXPECT_EQ(content_hash("hello world", n), full.substr(0, n)) << n;
  }
  // Asking for more than 64 characters gives the whole digest, with nothing added.
  EXPECT_EQ(content_hash("hello world", 100), full);
}

TEST(ContentHash, HashesEmbeddedNul) {
  // Built with an explicit length so all three bytes are kept; built from a plain C string it
  // would stop at the NUL.
  const std::string with_nul("a\0b", 3);
  EXPECT_NE(blake3_hex(with_nul), blake3_hex("a"));
}

}  // namespace

namespace {

// The three cuts the system uses: CCR keys, row identities, the diff retrieval line.
TEST(ContentHash, CutVectors) {
  using nolvex::hash::content_hash12;
  using nolvex::hash::content_hash16;
  using nolvex::hash::content_hash24;
  EXPECT_EQ(content_hash12(""), "af1349b9f5f9");
  EXPECT_EQ(content_hash16(""), "af1349b9f5f9a1a6");
  EXPECT_EQ(content_hash24(""), "af1349b9f5f9a1a6a0404dea");
  EXPECT_EQ(content_hash16(R"({"a":1})"), "d59b6562d7c9b121");
  EXPECT_EQ(content_hash12(R"([{"a":1},{"a":2}])"), "786c0999bdea");
}

}  // namespace
