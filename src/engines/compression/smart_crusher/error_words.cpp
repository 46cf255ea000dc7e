#include "engines/compression/smart_crusher/error_words.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "text/unicode.hpp"

namespace nolvex::compression {
namespace {

bool any_word_in(std::string_view lowered) {
  for (std::string_view word : ERROR_WORDS) {
    if (lowered.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// ASCII text is searched without a lowered copy, in the manner of a
// multi-word Horspool search: a window as long as the shortest word slides
// along the text, and the two letters at its end say how far it may jump
// before any word could fit. The crushers ask about every row's text of long
// arrays, so most of the text is stepped over rather than read.
constexpr std::size_t kWindow = [] {
  std::size_t shortest = ERROR_WORDS[0].size();
  for (std::string_view word : ERROR_WORDS) shortest = std::min(shortest, word.size());
  return shortest;
}();
static_assert(kWindow >= 2);
static_assert(ERROR_WORDS.size() <= 16);

// A letter's place in the alphabet, either case; 0 for every other byte,
// which no word holds.
constexpr std::array<std::uint8_t, 256> kLetter = [] {
  std::array<std::uint8_t, 256> out{};
  for (int c = 'a'; c <= 'z'; ++c) {
    out[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 1);
    out[static_cast<std::size_t>(c - 'a' + 'A')] = static_cast<std::uint8_t>(c - 'a' + 1);
  }
  return out;
}();

constexpr std::size_t pair_of(std::uint8_t first, std::uint8_t second) {
  return static_cast<std::size_t>(first) * 32 + second;
}

struct Tables {
  // How far the window may move when its last two letters are a given pair.
  std::array<std::uint8_t, 32 * 32> shift{};
  // The words whose first kWindow letters end in that pair.
  std::array<std::uint16_t, 32 * 32> ending{};
};

constexpr Tables kTables = [] {
  Tables t{};
  t.shift.fill(static_cast<std::uint8_t>(kWindow - 1));
  for (std::size_t w = 0; w < ERROR_WORDS.size(); ++w) {
    const std::string_view word = ERROR_WORDS[w];
    for (std::size_t j = 0; j + 1 < kWindow; ++j) {
      const std::size_t p = pair_of(kLetter[static_cast<unsigned char>(word[j])],
                                    kLetter[static_cast<unsigned char>(word[j + 1])]);
      t.shift[p] = std::min(t.shift[p], static_cast<std::uint8_t>(kWindow - 2 - j));
    }
    const std::size_t last = pair_of(kLetter[static_cast<unsigned char>(word[kWindow - 2])],
                                     kLetter[static_cast<unsigned char>(word[kWindow - 1])]);
    t.ending[last] = static_cast<std::uint16_t>(t.ending[last] | (1u << w));
  }
  return t;
}();

bool starts_with_folded(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (kLetter[static_cast<unsigned char>(text[at + i])] != kLetter[static_cast<unsigned char>(word[i])]) {
      return false;
    }
  }
  return true;
}

// On ASCII text the full mapping is ASCII folding.
bool ascii_mentions(std::string_view text) {
  if (text.size() < kWindow) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t last_start = text.size() - kWindow;
  std::size_t at = 0;
  while (at <= last_start) {
    const std::size_t p = pair_of(kLetter[bytes[at + kWindow - 2]], kLetter[bytes[at + kWindow - 1]]);
    const std::uint8_t shift = kTables.shift[p];
    if (shift != 0) {
      at += shift;
      continue;
    }
    for (std::uint16_t words = kTables.ending[p]; words != 0; words = static_cast<std::uint16_t>(words & (words - 1))) {
      const int w = std::countr_zero(words);
      if (starts_with_folded(text, at, ERROR_WORDS[static_cast<std::size_t>(w)])) return true;
    }
    ++at;
  }
  return false;
}

// Eight bytes at a time: most texts are long and plain.
bool plain_ascii(std::string_view text) {
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    seen |= word;
  }
  for (; i < text.size(); ++i) seen |= static_cast<unsigned char>(text[i]);
  return (seen & 0x8080808080808080ull) == 0;
}

}  // namespace

bool mentions_error_word(std::string_view text) {
  if (plain_ascii(text)) return ascii_mentions(text);
  return any_word_in(text::to_lower(text));
}

}  // namespace nolvex::compression
