#include "text/lines.hpp"

#include <gtest/gtest.h>

#include <random>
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

// Cut in pieces on threads, the lines are the same wherever the pieces end:
// on a "\n", between two of them, in a text with none, or past the last one.
TEST(TextLines, PiecesOnThreadsGiveTheSameLines) {
  std::vector<std::string> texts = {"", "\n", "a", "a\n", "\n\n\n", "a\nb", "a\r\nb\r\n", "abc\n\n\nd", std::string(300, 'x')};
  std::mt19937 gen(3);
  for (int n = 0; n < 80; ++n) {
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 400)(gen);
    const int per_newline = std::uniform_int_distribution<int>(1, 60)(gen);
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
      text += std::uniform_int_distribution<int>(0, per_newline)(gen) == 0 ? '\n' : 'a';
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    const Views one = split_lines(text);
    for (const unsigned threads : {1u, 2u, 3u, 5u, 9u}) {
      const Views got = split_lines(text, threads);
      ASSERT_EQ(got, one) << threads << " threads: [" << text << "]";
      for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].data(), one[i].data()) << i;
    }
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


TEST(TextLines, EachLineAsTheCursorCutsIt) {
  // Line feeds at either side of the sixteen-byte steps, runs of them, none.
  std::string long_text;
  for (int i = 0; i < 70; ++i) long_text += std::string(static_cast<std::size_t>(i % 19), 'x') + (i % 4 ? "\n" : "\r\n");
  for (const std::string_view text : {std::string_view(""), std::string_view("\n"), std::string_view("\n\n\n"),
                                      std::string_view("no newline at all, past sixteen bytes"),
                                      std::string_view("fifteen bytes.\nand after"),
                                      std::string_view("sixteen bytes..\n"), std::string_view(long_text)}) {
    std::vector<std::string_view> expected;
    nolvex::text::LineCursor cursor(text);
    while (const auto line = cursor.next()) expected.push_back(*line);
    std::vector<std::string_view> got;
    std::size_t lasts = 0;
    nolvex::text::for_each_line(text, [&](std::string_view line, bool last) {
      got.push_back(line);
      lasts += last ? 1 : 0;
      EXPECT_EQ(last, got.size() == expected.size());
    });
    EXPECT_EQ(got, expected) << text;
    EXPECT_EQ(lasts, 1u);
    // Stopped after k lines, or run out of "\n"s (the last k), the lines
    // taken are the first k, and the bytes they cover run to just after the
    // k-th "\n".
    for (std::size_t k = 0; k < expected.size(); ++k) {
      std::vector<std::string_view> taken;
      const std::size_t bytes = nolvex::text::take_lines_while(text, [&](std::string_view line) {
        if (taken.size() == k) return false;
        taken.push_back(line);
        return true;
      });
      EXPECT_EQ(taken, std::vector<std::string_view>(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(k)))
          << text << k;
      EXPECT_EQ(bytes, k == 0 ? 0 : static_cast<std::size_t>(expected[k - 1].data() - text.data()) + expected[k - 1].size() + 1)
          << text << k;
    }
  }
}

}  // namespace
