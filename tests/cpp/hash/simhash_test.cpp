#include "hash/simhash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using nolvex::hash::hamming_distance;
using nolvex::hash::simhash64;

std::string periodic_text(std::size_t n) {
  std::string t;
  for (std::size_t i = 0; i < n; ++i) t.push_back(static_cast<char>('a' + (i * 7 + i * i) % 26));
  return t;
}

TEST(SimHash, Vectors) {
  struct Case {
    std::string text;
    std::uint64_t fingerprint;
  };
  const Case cases[] = {
      // Under four characters the whole text is the one shingle.
      {"", 0x30406ea523c53defULL},
      {"abc", 0xef09e0f4895a251dULL},
      {"hello world", 0x0418827204391821ULL},
      {"Hello World", 0x0418827204391821ULL},
      {"{\"id\":1}", 0xc2e5ec4979357d32ULL},
      // Non-ASCII: shingles count characters, and the capital dotted I lowers
      // to two characters.
      {"\xc4\xb0STANBUL", 0x25a4814801412842ULL},
      {"h\xc3\xa9llo w\xc3\xb6rld \xc3\xbc" "n\xc3\xaf" "code", 0x20cc0e621d8a1825ULL},
      {"ab\xc3\xa9", 0x0fc44470eed06f53ULL},
      // Long texts: more shingles than one batch of the vote planes holds.
      {std::string(300, 'x'), 0xa8961e7452121dc5ULL},
      {periodic_text(1000), 0x4d86ecc6d88e06baULL},
  };
  for (const auto& c : cases) EXPECT_EQ(simhash64(c.text), c.fingerprint) << c.text;
}

TEST(SimHash, CaseDoesNotMatter) {
  EXPECT_EQ(simhash64("Connection RESET by peer"), simhash64("connection reset by PEER"));
}

TEST(SimHash, HammingDistance) {
  EXPECT_EQ(hamming_distance(0, 0), 0);
  EXPECT_EQ(hamming_distance(0, ~std::uint64_t{0}), 64);
  EXPECT_EQ(hamming_distance(0b1011, 0b0001), 2);
}

}  // namespace
