#include "engines/compression/smart_crusher/error_words.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engines/compression/smart_crusher/error_words_scan.hpp"
#include "text/unicode.hpp"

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

// Both ways of reading a text, whichever this process uses.
std::vector<std::pair<const char*, bool (*)(std::string_view)>> scans() {
  std::vector<std::pair<const char*, bool (*)(std::string_view)>> out = {
      {"mentions_error_word", &mentions_error_word},
      {"portable",
       [](std::string_view t) {
         return nolvex::compression::error_scan::portable(reinterpret_cast<const unsigned char*>(t.data()), t.size());
       }},
  };
  if (nolvex::compression::error_scan::wide_available()) {
    out.emplace_back("wide", [](std::string_view t) {
      return nolvex::compression::error_scan::wide(reinterpret_cast<const unsigned char*>(t.data()), t.size());
    });
  }
  return out;
}

// Checks `scan` against `plain` on 20000 texts from `draw`; the draws must
// reach both answers.
template <class Draw, class Plain>
void expect_agreement(const char* name, bool (*scan)(std::string_view), Draw draw, Plain plain) {
  int hits = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = draw();
    const bool expected = plain(text);
    hits += expected ? 1 : 0;
    ASSERT_EQ(scan(text), expected) << name << ": " << text;
  }
  EXPECT_GT(hits, 1000) << name;
  EXPECT_LT(hits, 19000) << name;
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
  for (const auto& [name, scan] : scans()) {
    std::mt19937 rng(12345);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    expect_agreement(name, scan, [&] {
      std::string text;
      const std::size_t length = pick(80);
      for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[pick(alphabet.size())]);
      if (pick(3) == 0) {
        std::string word(ERROR_WORDS[pick(ERROR_WORDS.size())]);
        if (pick(2) == 0) word.erase(pick(word.size()), 1);  // a near miss
        for (char& c : word) c = pick(2) == 0 ? static_cast<char>(c - 'a' + 'A') : c;
        text.insert(pick(text.size() + 1), word);
      }
      return text;
    }, plain);
  }
}

// The search never lowers a text: it relies on lowering turning no
// character outside ASCII into an ASCII letter but these two.
TEST(ErrorWords, OnlyTwoCharactersOutsideAsciiLowerToAsciiLetters) {
  std::vector<char32_t> found;
  for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string one;
    nolvex::text::append_utf8(one, cp);
    const std::string lowered = nolvex::text::to_lower(one);
    for (char c : lowered) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        found.push_back(cp);
        break;
      }
    }
  }
  EXPECT_EQ(found, (std::vector<char32_t>{0x130, 0x212A}));
  EXPECT_EQ(nolvex::text::to_lower("\xc4\xb0"), "i\xcc\x87");
  EXPECT_EQ(nolvex::text::to_lower("\xe2\x84\xaa"), "k");
}

// Texts of every length around the 16- and 32-byte blocks, with characters
// outside ASCII (those two among them) planted between and inside words:
// the answer is that of a plain search of the lowered text.
TEST(ErrorWords, AgreesWithASearchOfTheLoweredText) {
  auto plain = [](std::string_view text) {
    const std::string lowered = nolvex::text::to_lower(text);
    for (std::string_view word : ERROR_WORDS) {
      if (lowered.find(word) != std::string::npos) return true;
    }
    return false;
  };
  const std::vector<std::string> pieces = {
      "e", "r", "o", "x", "c", "f", "a", "n", "i", "E", "R", "I", "j", "t", "d", " ", "\"", "\xc3\x89",
      "\xc4\xb0", "\xe2\x84\xaa", "\xce\xa3", "\xff", "\xf0\x9f\x98\x80", "error", "ERR", "OR", "tim", "eout",
      "pan", "ic", "den", "ied", "fa", "tal", "cr", "ash", "abo", "rt", "rej", "ected", "exc", "eption", "@", "`"};
  for (const auto& [name, scan] : scans()) {
    std::mt19937 rng(777);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    expect_agreement(name, scan, [&] {
      std::string text;
      const std::size_t length = pick(100);
      while (text.size() < length) text += pieces[pick(pieces.size())];
      return text;
    }, plain);
    // A word at every place of texts up to 80 bytes, and the same text with
    // the word one letter short; the text is a slice of a longer one, so a
    // read past its end would see the letter that completes the word.
    for (std::string_view word : ERROR_WORDS) {
      for (std::size_t length = word.size(); length <= 80; ++length) {
        for (std::size_t at = 0; at + word.size() <= length; ++at) {
          std::string text(length + word.size(), '-');
          text.replace(at, word.size(), word);
          ASSERT_TRUE(scan(std::string_view(text).substr(0, length))) << name << ": " << text;
          text.replace(length, word.size(), word);
          text[at + word.size() - 1] = '-';
          const std::string_view cut = std::string_view(text).substr(0, length);
          ASSERT_FALSE(scan(cut)) << name << ": " << cut;
        }
      }
    }
  }
}

// Where a search gives a word: inside one, with no word ending before it,
// so that texts joined with non-letters can be searched on from the end of
// the text it lies in. Words are planted in ASCII fill with near misses.
TEST(ErrorWords, FindsAPlaceInsideTheFirstWord) {
  using nolvex::compression::find_error_word;
  namespace scan = nolvex::compression::error_scan;
  std::vector<std::pair<const char*, std::size_t (*)(std::string_view)>> finds = {
      {"find_error_word", &find_error_word},
      {"portable",
       [](std::string_view t) { return scan::first_portable(reinterpret_cast<const unsigned char*>(t.data()), t.size()); }},
  };
  if (scan::wide_available()) {
    finds.emplace_back("wide", [](std::string_view t) {
      return scan::first_wide(reinterpret_cast<const unsigned char*>(t.data()), t.size());
    });
  }
  const std::string fill = "erorimtaf ,\"\n";
  for (const auto& [name, find] : finds) {
    std::mt19937 rng(99);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    for (int round = 0; round < 5000; ++round) {
      std::string text;
      const std::size_t length = pick(120);
      while (text.size() < length) {
        if (pick(12) == 0) {
          std::string word(ERROR_WORDS[pick(ERROR_WORDS.size())]);
          if (pick(2) == 0) word.erase(pick(word.size()), 1);
          text += word;
        } else {
          text.push_back(fill[pick(fill.size())]);
        }
      }
      std::size_t first_end = std::string::npos;  // where the word that ends first ends
      std::vector<std::pair<std::size_t, std::size_t>> spans;
      for (std::string_view word : ERROR_WORDS) {
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
          spans.emplace_back(at, at + word.size());
          first_end = std::min(first_end, at + word.size());
        }
      }
      const std::size_t found = find(text);
      if (spans.empty()) {
        ASSERT_EQ(found, std::string_view::npos) << name << ": " << text;
        continue;
      }
      ASSERT_NE(found, std::string_view::npos) << name << ": " << text;
      ASSERT_LT(found, first_end) << name << ": " << text;
      ASSERT_TRUE(std::ranges::any_of(spans, [&](auto s) { return s.first <= found && found < s.second; }))
          << name << ": " << text << " at " << found;
    }
  }
}

}  // namespace
