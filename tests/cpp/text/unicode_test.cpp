#include "text/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace nolvex::text;

TEST(UnicodeLowerPerChar, FullMappingWithoutContext) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"HeLLo_42", "hello_42"},
      {"\u0130", "i\u0307"},                     // one character becomes two
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C3"},  // no final sigma
      {"\u212A", "k"},                           // Kelvin sign
      {"\u00C9T\u00C9", "\u00E9t\u00E9"},
      {"\U00010400", "\U00010428"},              // outside the BMP
      {"\u2167", "\u2177"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_lower_per_char(c.in), c.out) << c.in;
  }
}

TEST(UnicodeNextAlphabetic, YieldsOnlyAlphabeticCharacters) {
  auto all = [](std::string_view text) {
    std::vector<char32_t> out;
    std::size_t pos = 0;
    while (const auto cp = next_alphabetic_char(text, pos)) out.push_back(*cp);
    EXPECT_EQ(pos, text.size());
    return out;
  };
  EXPECT_EQ(all("42-\u00C9"), (std::vector<char32_t>{0xC9}));
  EXPECT_EQ(all("a1\u24B6\u00B2\u0345"), (std::vector<char32_t>{U'a', 0x24B6, 0x0345}));
  EXPECT_EQ(all(""), std::vector<char32_t>{});
  EXPECT_EQ(all("123 .,"), std::vector<char32_t>{});
}

}  // namespace

namespace {

TEST(UnicodeIdentifierData, XidContinueAndAge) {
  struct Case {
    char32_t cp;
    bool xid_continue;
    int age;
  };
  const Case cases[] = {
      {U'a', true, 101},     {U'_', true, 101},   {U'-', false, 101},
      {0x00B2, false, 101},  // superscript two: numeric, not an identifier character
      {0x0307, true, 101},   // combining dot above
      {0x24B6, false, 101},  // circled A: alphabetic, not an identifier character
      {0x1E030, true, 1500}, // a letter first assigned in Unicode 15.0
      {0x0378, false, 0},    // unassigned
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_xid_continue(c.cp), c.xid_continue) << static_cast<unsigned>(c.cp);
    EXPECT_EQ(unicode_age(c.cp), c.age) << static_cast<unsigned>(c.cp);
  }
}

// Characters of one to four bytes, at every place of the sixteen-byte steps
// and past the 255 steps after which the lane counters are summed.
TEST(UnicodeCharCount, CountsCharactersNotBytes) {
  const std::pair<std::string, std::size_t> chars[] = {{"a", 1}, {"\xC3\xA9", 2}, {"\xE2\x82\xAC", 3},
                                                       {"\xF0\x9F\x98\x80", 4}, {"\x7F", 1}};
  for (const auto& [ch, bytes] : chars) {
    for (std::size_t count : {0u, 1u, 5u, 15u, 16u, 17u, 33u, 255u * 16u / 3u, 4096u}) {
      std::string text;
      for (std::size_t i = 0; i < count; ++i) text += (i % 3 == 1) ? std::string("x") : ch;
      EXPECT_EQ(char_count(text), count) << bytes << " " << count;
    }
  }
  EXPECT_EQ(char_count(std::string(4081, '\x80')), 0u);  // only continuation bytes
  // A two-byte character at every place of every short text, where the last
  // bytes are counted from a word that overlaps the ones before.
  for (std::size_t length = 2; length <= 40; ++length) {
    for (std::size_t at = 0; at + 2 <= length; ++at) {
      std::string text(length, 'a');
      text.replace(at, 2, "\xC3\xA9");
      EXPECT_EQ(char_count(text), length - 1) << length << " " << at;
    }
  }
}

// Words are tested four at a time: one byte from 0x80 up at every place of
// texts either side of those steps, with 0x7F and NUL as the bytes below.
TEST(UnicodeIsAscii, FindsAnyByteFrom0x80AtEveryPlace) {
  for (std::size_t length = 0; length <= 100; ++length) {
    EXPECT_TRUE(is_ascii(std::string(length, '\x7F'))) << length;
    EXPECT_TRUE(is_ascii(std::string(length, '\0'))) << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (const char high : {'\x80', '\xBF', '\xC3', '\xFF'}) {
        std::string text(length, 'a');
        text[at] = high;
        EXPECT_FALSE(is_ascii(text)) << length << " " << at << " " << int{high};
      }
    }
  }
}

TEST(UnicodeTrim, StripsUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in;
    std::string start;  // trim_start
    std::string end;    // trim_end
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {" \t\r\n", "", ""},
      {"  a b  ", "a b  ", "  a b"},
      // NEL, NBSP, ideographic space, line separator count as white space...
      {"\u0085\u00A0x\u3000\u2028", "x\u3000\u2028", "\u0085\u00A0x"},
      // ...but zero-width space and U+180E do not.
      {"\u200Bx\u180E", "\u200Bx\u180E", "\u200Bx\u180E"},
      {"x\u00E9 ", "x\u00E9 ", "x\u00E9"},
      // A malformed tail is not white space and ends the trim.
      {std::string("x \x80"), std::string("x \x80"), std::string("x \x80")},
      {std::string("x\xE2\x80 "), std::string("x\xE2\x80 "), std::string("x\xE2\x80")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_start(c.in), c.start) << c.in;
    EXPECT_EQ(trim_end(c.in), c.end) << c.in;
  }
}

}  // namespace
