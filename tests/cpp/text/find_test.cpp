#include "text/find.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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

}  // namespace
