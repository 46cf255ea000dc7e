#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nolvex::text::is_utf8;
using nolvex::text::to_utf8_lossy;

TEST(TextUtf8, EachIllFormedRunBecomesOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain \xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xF0\x9F\x98\x80"},
      {"\xff", r},
      {"a\xff\xfe" "b", "a" + r + r + "b"},
      {"\xE2\x82", r},              // a cut sequence is one run
      {"\xE2\x82" "A", r + "A"},
      {"\xC0\xAF", r + r},          // overlong lead bytes are never valid
      {"\xE0\x80\x80", r + r + r},  // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},  // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xF0\x9F\x98", r},
      {"\x80", r},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(to_utf8_lossy(in), out) << in;
    EXPECT_EQ(is_utf8(in), in == out) << in;
  }
}

}  // namespace
