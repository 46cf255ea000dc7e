#include "text/lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nolvex::text::is_blank;
using nolvex::text::LineCursor;
using nolvex::text::split_lines;
using Views = std::vector<std::string_view>;

TEST(TextLines, CutOnlyAtLineFeeds) {
  struct Case {
    std::string text;
    Views lines;
  };
  const std::vector<Case> cases = {
      {"", {""}},
      {"a", {"a"}},
      {"a\n", {"a", ""}},
      {"a\r\nb\r\n", {"a\r", "b\r", ""}},
      {"\n\n", {"", "", ""}},
      {"a\vb\fc\u2028d", {"a\vb\fc\u2028d"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
  }
}

TEST(TextLines, CursorStopsAfterTheLastLine) {
  LineCursor cursor("x\ny");
  EXPECT_EQ(cursor.next(), "x");
  EXPECT_EQ(cursor.next(), "y");
  EXPECT_EQ(cursor.next(), std::nullopt);
  EXPECT_EQ(cursor.next(), std::nullopt);
}

TEST(TextLines, BlankMeansUnicodeWhiteSpaceOnly) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank("\r"));
  EXPECT_TRUE(is_blank(" \t\u00A0\u3000\u2028"));
  EXPECT_FALSE(is_blank("\u180E"));  // not White_Space
  EXPECT_FALSE(is_blank("\u200B"));
  EXPECT_FALSE(is_blank("  x "));
}

}  // namespace
