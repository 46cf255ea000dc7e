#include "engines/compression/smart_crusher/error_words.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using nolvex::compression::ERROR_WORDS;
using nolvex::compression::mentions_error_word;

TEST(ErrorWords, MatchLowerCasedSubstrings) {
  for (std::string_view word : ERROR_WORDS) EXPECT_TRUE(mentions_error_word(word)) << word;
  const std::pair<const char*, bool> cases[] = {
      {"Connection TIMEOUT", true}, {"terror", true},     {"Aborted by user", true},
      {"all good", false},          {"", false},          {"err or", false},
      {"PERMISSION DENIED", true},  {"\xc3\x89RROR", false},  // É lowercases to é, not e
      {"caf\xc3\xa9 FATAL", true},   {"Fail", false},      {"xxfailurexx", true},
      {"rejecte", false},           {"TimeOut\xe2\x80\xa6", true},
      // A false start right before the word, and words cut off by the end.
      {"eerror", true},             {"fafatal", true},    {"crcrash", true},
      {"time timeou", false},       {"x deni", false},
  };
  for (const auto& [text, hit] : cases) EXPECT_EQ(mentions_error_word(text), hit) << text;
}

TEST(ErrorWords, LongTextsAreSearchedToTheirEnd) {
  const std::string filler(1000, 'x');
  EXPECT_TRUE(mentions_error_word(filler + "Panic"));
  EXPECT_TRUE(mentions_error_word("ABORT" + filler));
  EXPECT_FALSE(mentions_error_word(filler + "pani"));
}

// The search steps over most of an ASCII text; it must find exactly what a
// plain search of the lowered text finds. Texts are drawn from the words'
// own letters, in both cases, with words and broken words planted in them.
TEST(ErrorWords, SkippingSearchAgreesWithAPlainSearch) {
  auto plain = [](std::string text) {
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (std::string_view word : ERROR_WORDS) {
      if (text.find(word) != std::string::npos) return true;
    }
    return false;
  };
  const std::string alphabet = "errorexceptionfailedfailurecriticalfatalcrashpanicaborttimeoutdeniedrejected ERFT_:\"\n9";
  std::mt19937 rng(12345);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  int hits = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t length = pick(80);
    for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[pick(alphabet.size())]);
    if (pick(3) == 0) {
      std::string word(ERROR_WORDS[pick(ERROR_WORDS.size())]);
      if (pick(2) == 0) word.erase(pick(word.size()), 1);  // a near miss
      for (char& c : word) c = pick(2) == 0 ? static_cast<char>(c - 'a' + 'A') : c;
      text.insert(pick(text.size() + 1), word);
    }
    const bool expected = plain(text);
    hits += expected ? 1 : 0;
    ASSERT_EQ(mentions_error_word(text), expected) << text;
  }
  // The draw does reach both answers.
  EXPECT_GT(hits, 1000);
  EXPECT_LT(hits, 19000);
}

}  // namespace
