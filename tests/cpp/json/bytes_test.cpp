#include "json/bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nolvex::json::detail::count_byte;
using nolvex::json::detail::find_special;
using nolvex::json::detail::find_special_far;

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

// The reader's search takes 64 bytes a test past its first two steps: it
// must stop where the writers' search does, for a special byte of each kind
// at every place of texts up to and past a few of those tests, from each
// alignment, and run to the end of texts that hold none (0x20 and 0x7F are
// the plain bytes nearest the specials).
TEST(FindSpecial, FarSearchStopsWhereTheStepwiseSearchDoes) {
  for (std::size_t offset = 0; offset < 4; ++offset) {
    for (std::size_t length = 0; length <= 210; ++length) {
      std::string buffer(offset + length, ' ');
      for (std::size_t i = 0; i < length; ++i) buffer[offset + i] = "\x7F a"[i % 3];
      const char* const begin = buffer.data() + offset;
      const char* const end = begin + length;
      ASSERT_EQ(find_special_far(begin, end), end) << offset << " " << length;
      for (std::size_t at = 0; at < length; ++at) {
        for (const char special : {'"', '\\', '\0', '\x1F'}) {
          std::string text = buffer;
          text[offset + at] = special;
          // A second special byte later must not move the answer.
          if (at + 70 < length) text[offset + at + 70] = '"';
          const char* const b = text.data() + offset;
          ASSERT_EQ(find_special_far(b, b + length), find_special(b, b + length))
              << offset << " " << length << " " << at << " " << int{special};
          ASSERT_EQ(find_special_far(b, b + length), b + at);
        }
      }
    }
  }
}

}  // namespace
