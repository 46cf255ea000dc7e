/*
 * Checks is_valid_utf8 and lossy_utf8 against tables of byte strings. Validation must reject
 * overlong forms, surrogates, values above U+10FFFF, and stray or cut-off sequences. Lossy
 * decoding must put one U+FFFD in place of each maximal ill-formed part.
 */
#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nolvex::text::is_valid_utf8;
using nolvex::text::lossy_utf8;

TEST(TextUtf8, ValidatesStrictly) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // The NUL case passes an explicit length, since constructing from the literal alone would stop
  // at the NUL.
  const std::vector<Case> cases = {
      {"", true},
      {"plain ascii text that is longer than sixteen bytes", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {std::string("a\0b", 3), true},
      {"\xEF\xBB\xBFx", true},
      {"\xF4\x8F\xBF\xBF", true},           // U+10FFFF
      {"\xED\x9F\xBF", true},               // U+D7FF
      {"caf\xE9", false},                   // Latin-1
      {"\xC0\xAF", false},                  // overlong "/"
      {"\xE0\x80\xAF", false},              // overlong, three bytes
      {"\xF0\x80\x80\xAF", false},          // overlong, four bytes
      {"\xED\xA0\x80", false},              // a surrogate
      {"\xF4\x90\x80\x80", false},          // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},
      {"0123456789abcdef\xE2\x82", false},  // cut short after a fast stretch
      {"0123456789abcdef0123\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(TextUtf8, LossyReplacesEachMaximalBadPart) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  // E0 80 yields two replacements because 80 cannot follow E0, so each byte is its own bad part;
  // F0 9F 98 is a valid but unfinished prefix and yields one.
  const std::vector<Case> cases = {
      {"ok/\xC3\xA9", "ok/\xC3\xA9"},
      {"\xFF.ts", "\xEF\xBF\xBD.ts"},
      {"e\xE2\x82/b", "e\xEF\xBF\xBD/b"},                  // one part, ended by "/"
      {"\xE0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},            // no sequence starts E0 80
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a\x80\x80z", "a\xEF\xBF\xBD\xEF\xBF\xBDz"},
  };
  for (const Case& c : cases) EXPECT_EQ(lossy_utf8(c.bytes), c.shown) << c.bytes;
}

}  // namespace
