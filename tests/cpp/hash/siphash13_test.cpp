/*
 * Checks siphash13 and similarity_hash against fixed 64-bit values, and checks that each
 * similarity value equals siphash13 of the message with one 0xFF byte appended, which ties the two
 * functions together.
 */
#include "hash/siphash13.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using nolvex::hash::similarity_hash;
using nolvex::hash::siphash13;

struct Vector {
  std::string message;  // without the 0xFF suffix
  std::uint64_t similarity;
};

// Lengths around the 8-byte word boundary, where the suffix byte either fills
// the last word or spills into the length block.
TEST(SipHash13, SimilarityVectors) {
  const Vector vectors[] = {
      {"", 0x30406ea523c53defULL},
      {"a", 0x719b50b9a4f0e9f3ULL},
      {"abcd", 0xbbf2e457dbcab5b1ULL},
      {"abcdef", 0xdf6216446ef05c5bULL},
      {"abcdefg", 0x2295ef44bd078ae9ULL},
      {"abcdefgh", 0x5cd7657fa7f96c16ULL},
      {"abcdefghijklmno", 0x3f016393f7fd4069ULL},
      {"abcdefghijklmnop", 0x3285423a7a07b06eULL},
      {"hello world", 0x7161eb5598bec7cfULL},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(similarity_hash(v.message), v.similarity) << v.message;
    // Here the 0xFF suffix is added by hand; for example "abcdefg" plus 0xFF is eight bytes,
    // exactly one word.
    EXPECT_EQ(siphash13(v.message + '\xff'), v.similarity) << v.message;
  }
}

TEST(SipHash13, PlainVectors) {
  EXPECT_EQ(siphash13("a"), 0x407448d2b89b1813ULL);
  EXPECT_EQ(siphash13("abcdefg"), 0x6db12aae9070f506ULL);
  EXPECT_EQ(siphash13("abcdefgh"), 0x3f7b849c0b8e35eaULL);
  EXPECT_EQ(siphash13("abcdefghijklmnop"), 0x94f60d3d29e6a312ULL);
}

TEST(SipHash13, HashesEveryByte) {
  const std::string with_nul("a\0b", 3);
  EXPECT_NE(similarity_hash(with_nul), similarity_hash("a"));
  // similarity_hash("") is siphash13 of one 0xFF byte, while a lone 0xFF message gets a second
  // one, so the two must differ.
  EXPECT_NE(similarity_hash(std::string("\xff")), similarity_hash(""));
}

}  // namespace
