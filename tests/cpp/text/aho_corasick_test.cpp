/*
 * Each search resumes where the last match ended, and the matches are collected as "word@start"
 * strings. Each reported span is checked against the pattern it names. The cases pin down
 * leftmost-longest non-overlapping results, the starting offset, the index a repeated word
 * reports, and patterns holding bytes above ASCII or NUL.
 */
#include "text/aho_corasick.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using nolvex::text::AhoCorasick;

// Every non-overlapping match, left to right, as "word@start".
std::vector<std::string> all_matches(const AhoCorasick& ac, const std::vector<std::string_view>& words,
                                     std::string_view text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  // Resuming at the previous end skips overlaps: in "xbcde", "bc" spans 1 to 3, so "cde" at 2 is
  // never seen.
  while (auto m = ac.find(text, from)) {
    // A match whose span does not spell the word at its pattern index fails here, even if the
    // listed case matches.
    EXPECT_EQ(text.substr(m->start, m->end - m->start), words[m->pattern]);
    out.push_back(std::string(words[m->pattern]) + "@" + std::to_string(m->start));
    from = m->end;
  }
  return out;
}

TEST(AhoCorasick, LeftmostLongestNonOverlapping) {
  const std::vector<std::string_view> words = {"FAIL", "FAILED", "bc", "abcd", "b", "cde", "he", "she", "hers"};
  const AhoCorasick ac(words);
  struct Case {
    std::string_view text;
    std::vector<std::string> matches;
  };
  const Case cases[] = {
      {"", {}},
      {"nothing here", {"he@8"}},
      // The longest word at a position wins, in either list order.
      {"FAILED", {"FAILED@0"}},
      {"FAILEDX FAIL", {"FAILED@0", "FAIL@8"}},
      // A word that starts earlier beats one that ends earlier.
      {"abcd", {"abcd@0"}},
      {"abce", {"bc@1"}},
      {"abx", {"b@1"}},
      {"xbcde", {"bc@1"}},  // "cde" overlaps the earlier match and is not reported
      {"ushers", {"she@1"}},
      {"hers she", {"hers@0", "she@5"}},
      // Case-sensitive, byte-based.
      {"failed Failed", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(all_matches(ac, words, c.text), c.matches) << c.text;
}

TEST(AhoCorasick, SearchStartsAtTheGivenOffset) {
  const std::vector<std::string_view> words = {"ERROR"};
  const AhoCorasick ac(words);
  const std::string_view text = "xERROR and ERROR";
  auto m = ac.find(text, 2);  // a match must begin at or after the offset
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->start, 11u);
  // The second "ERROR" starts at 11, before offset 12, so nothing qualifies.
  EXPECT_FALSE(ac.find(text, 12).has_value());
  // An offset equal to the text size is accepted and simply finds nothing.
  EXPECT_FALSE(ac.find(text, text.size()).has_value());
}

TEST(AhoCorasick, RepeatedWordKeepsItsFirstIndex) {
  const std::vector<std::string_view> words = {"warn", "x", "warn"};
  const AhoCorasick ac(words);
  // The indices of both copies of "warn" can match, and only index 0 is accepted.
  auto m = ac.find("a warn");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->pattern, 0u);
}

TEST(AhoCorasick, BytesAboveAsciiAndNul) {
  const std::vector<std::string_view> words = {"\xc3\xa9t\xc3\xa9", std::string_view("a\0b", 3)};
  const AhoCorasick ac(words);
  const std::string text = std::string("x\xc3\xa9t\xc3\xa9 ") + std::string("a\0b", 3);
  EXPECT_EQ(all_matches(ac, words, text).size(), 2u);
}

TEST(AhoCorasick, EveryByteValueInThePatterns) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // The two patterns cover all 256 byte values: bytes 0 to 127, then 128 to 255.
  const std::vector<std::string_view> words = {std::string_view(all).substr(0, 128), std::string_view(all).substr(128)};
  const AhoCorasick ac(words);
  // After the leading "x", matches fall at 1, at 1 + 128 = 129, and at 1 + 256 = 257.
  const std::string text = "x" + all + all.substr(0, 128);
  EXPECT_EQ(all_matches(ac, words, text), (std::vector<std::string>{
                                                 std::string(words[0]) + "@1", std::string(words[1]) + "@129",
                                                 std::string(words[0]) + "@257"}));
}

}  // namespace
