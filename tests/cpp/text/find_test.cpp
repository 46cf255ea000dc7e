#include "text/find.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using nolvex::text::count_byte;
using nolvex::text::find_bytes;
constexpr std::size_t npos = std::string_view::npos;

TEST(TextFind, Edges) {
  struct Case {
    std::string hay, needle;
    std::size_t from, at;
  };
  const std::vector<Case> cases = {
      {"", "", 0, 0},
      {"abc", "", 3, 3},
      {"abc", "", 4, npos},
      {"abc", "abcd", 0, npos},
      {"abc", "c", 0, 2},
      {"abc", "bc", 0, 1},
      {"abcabc", "abc", 1, 3},
      {std::string(40, 'a') + "ab", "ab", 0, 40},       // at the very end, after the fast steps
      {std::string(15, 'x') + "charges.create", "charges.create", 0, 15},  // across a block
      {"s_e s__e stripe", "stripe", 0, 9},               // first and last agree, middle not
      {std::string(100, 's') + "e", "se", 0, 99},
      {std::string("a\0b", 3), std::string("\0b", 2), 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_bytes(c.hay, c.needle, c.from), c.at) << c.hay << " / " << c.needle;
  }
}

TEST(TextFind, AgreesWithTheLibrarySearch) {
  // Texts over a two-letter alphabet make near misses at every offset and
  // every needle length across the sixteen-byte steps.
  std::string hay;
  unsigned state = 12345;
  for (int i = 0; i < 300; ++i) {
    state = state * 1103515245u + 12345u;
    hay += (state >> 16) % 3 == 0 ? 'b' : 'a';
  }
  for (std::size_t len = 1; len <= 24; ++len) {
    for (std::size_t start = 0; start + len <= hay.size(); start += 7) {
      const std::string needle = hay.substr(start, len);
      for (std::size_t from : {std::size_t{0}, start / 2, start, start + 1}) {
        ASSERT_EQ(find_bytes(hay, needle, from), std::string_view(hay).find(needle, from))
            << needle << " from " << from;
      }
      std::string missing = needle;
      missing.back() = 'c';
      ASSERT_EQ(find_bytes(hay, missing), npos);
    }
  }
}

TEST(TextCountByte, AgreesWithACountByteByByte) {
  // Lengths around the sixteen-byte step and the 255 steps a lane can count,
  // with the byte everywhere, nowhere, at both ends and scattered; 0x80 and
  // above too, where a signed compare would go wrong.
  std::string scattered;
  unsigned state = 777;
  for (int i = 0; i < 9000; ++i) {
    state = state * 1103515245u + 12345u;
    scattered += (state >> 16) % 5 == 0 ? '\n' : static_cast<char>('\x80' + (state >> 24) % 4);
  }
  for (const char byte : {'\n', '\x80'}) {
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 255u * 16u - 1u, 255u * 16u, 255u * 16u + 17u, 9000u}) {
      const std::string all(n, byte);
      const std::string none(n, 'x');
      std::string ends = none;
      if (n > 0) ends.front() = ends.back() = byte;
      const std::string_view mixed = std::string_view(scattered).substr(0, n);
      for (const std::string_view text : {std::string_view(all), std::string_view(none), std::string_view(ends), mixed}) {
        EXPECT_EQ(count_byte(text, byte), static_cast<std::size_t>(std::count(text.begin(), text.end(), byte)))
            << n << " bytes";
      }
    }
  }
}

}  // namespace
