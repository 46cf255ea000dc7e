#include "support/words.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using nolvex::words::same_text;

// Every length across the word steps, equal and with one byte changed at
// each place: the loads overlap differently at each length, and a change
// anywhere, the overlap included, must be seen.
TEST(Words, SameTextComparesEveryByteAtEveryLength) {
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string a(n, '\0');
    for (std::size_t i = 0; i < n; ++i) a[i] = static_cast<char>('a' + i % 26);
    const std::string b = a;
    EXPECT_TRUE(same_text(a, b)) << n;
    for (std::size_t at = 0; at < n; ++at) {
      for (const char other : {'\0', '\x80', '\xff', 'Z'}) {
        std::string c = a;
        if (c[at] == other) continue;
        c[at] = other;
        EXPECT_FALSE(same_text(a, c)) << n << " " << at;
        EXPECT_FALSE(same_text(c, a)) << n << " " << at;
      }
    }
    EXPECT_FALSE(same_text(a, a + "a")) << n;
    EXPECT_FALSE(same_text(a + std::string(1, '\0'), a)) << n;
  }
}

}  // namespace
