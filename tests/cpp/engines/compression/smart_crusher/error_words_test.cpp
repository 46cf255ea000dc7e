#include "engines/compression/smart_crusher/error_words.hpp"

#include <gtest/gtest.h>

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

}  // namespace
