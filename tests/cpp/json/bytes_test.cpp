#include "json/bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nolvex::json::detail::count_byte;

TEST(CountByte, CountsExactlyAcrossWordsAndTails) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t commas;
  };
  const std::vector<Case> cases = {
      {"empty", "", 0},
      {"shorter than a word", "a,b,", 2},
      {"only commas, word and tail", std::string(17, ','), 17},
      {"on both sides of a word edge", "1234567,,234567", 2},
      // A byte that differs from ',' only in the high bit, and 0xFF around one.
      {"high-bit neighbours", "\xAC\xAC\xAC\xAC\xAC\xAC\xAC\xAC\xFF,\xFF\x7F", 1},
      {"a comma after every byte", std::string(40, ',') + std::string(40, 'x'), 40},
      // Past 255 sixteen-byte steps of commas a byte counter would wrap.
      {"long runs of commas", std::string(255 * 16 + 3, ',') + "x" + std::string(300 * 16 + 9, ','),
       255 * 16 + 3 + 300 * 16 + 9},
      {"commas among other bytes", std::string(5000, 'x') + "," + std::string(5000, 'y') + ",", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(count_byte(c.text, ','), c.commas) << c.name;
}

}  // namespace
