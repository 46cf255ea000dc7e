#include "engines/compression/smart_crusher/error_words.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "text/unicode.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nolvex::compression {
namespace {

bool any_word_in(std::string_view lowered) {
  for (std::string_view word : ERROR_WORDS) {
    if (lowered.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// ASCII text is searched without a lowered copy. Every word's first
// kWindow letters end in one of a few letter pairs; the text is read once for
// those pairs, and only where one stands are the words that end so compared.
// The crushers ask about every row's text of long arrays.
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

// The words whose letters kWindow - 2 and kWindow - 1 are a given pair.
constexpr std::array<std::uint16_t, 32 * 32> kEnding = [] {
  std::array<std::uint16_t, 32 * 32> out{};
  for (std::size_t w = 0; w < ERROR_WORDS.size(); ++w) {
    const std::string_view word = ERROR_WORDS[w];
    const std::size_t p = pair_of(kLetter[static_cast<unsigned char>(word[kWindow - 2])],
                                  kLetter[static_cast<unsigned char>(word[kWindow - 1])]);
    out[p] = static_cast<std::uint16_t>(out[p] | (1u << w));
  }
  return out;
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

// Whether a word whose letters kWindow - 2 and kWindow - 1 stand at
// `pair_at` (one of `words`) is there.
bool words_at(std::string_view text, std::size_t pair_at, std::uint16_t words) {
  if (pair_at < kWindow - 2) return false;
  const std::size_t at = pair_at - (kWindow - 2);
  for (std::uint16_t w = words; w != 0; w = static_cast<std::uint16_t>(w & (w - 1))) {
    if (starts_with_folded(text, at, ERROR_WORDS[static_cast<std::size_t>(std::countr_zero(w))])) return true;
  }
  return false;
}

std::uint16_t words_ending_at(const unsigned char* bytes, std::size_t pair_at) {
  return kEnding[pair_of(kLetter[bytes[pair_at]], kLetter[bytes[pair_at + 1]])];
}

#if defined(__SSE2__)
// The letter pairs of kEnding, lower case, one per word.
struct EndingPairs {
  std::array<char, ERROR_WORDS.size()> first{}, second{};
};
constexpr EndingPairs kEndingPairs = [] {
  EndingPairs out{};
  for (std::size_t w = 0; w < ERROR_WORDS.size(); ++w) {
    out.first[w] = ERROR_WORDS[w][kWindow - 2];
    out.second[w] = ERROR_WORDS[w][kWindow - 1];
  }
  return out;
}();

// Sixteen pair positions at a time: a position is looked at alone only when
// its two letters, folded by setting the case bit (which makes exactly the
// letters of either case equal the lower-case ones), are one of the pairs.
// Returns the first pair position not looked at, or text.size() on a find.
std::size_t wide_scan(std::string_view text, bool& found) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  __m128i first[ERROR_WORDS.size()], second[ERROR_WORDS.size()];
  for (std::size_t w = 0; w < ERROR_WORDS.size(); ++w) {
    first[w] = _mm_set1_epi8(kEndingPairs.first[w]);
    second[w] = _mm_set1_epi8(kEndingPairs.second[w]);
  }
  const __m128i case_bit = _mm_set1_epi8(0x20);
  std::size_t j = 0;
  for (; j + 17 <= text.size(); j += 16) {
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + j)), case_bit);
    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + j + 1)), case_bit);
    __m128i hit = _mm_setzero_si128();
    for (std::size_t w = 0; w < ERROR_WORDS.size(); ++w) {
      hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi8(a, first[w]), _mm_cmpeq_epi8(b, second[w])));
    }
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1) {
      const std::size_t pair_at = j + static_cast<std::size_t>(std::countr_zero(mask));
      if (words_at(text, pair_at, words_ending_at(bytes, pair_at))) {
        found = true;
        return text.size();
      }
    }
  }
  return j;
}
#endif

// On ASCII text the full mapping is ASCII folding.
bool ascii_mentions(std::string_view text) {
  if (text.size() < kWindow) return false;
  std::size_t j = 0;  // the first letter pair not looked at yet
#if defined(__SSE2__)
  bool found = false;
  j = wide_scan(text, found);
  if (found) return true;
#endif
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (; j + 1 < text.size(); ++j) {
    const std::uint16_t words = words_ending_at(bytes, j);
    if (words != 0 && words_at(text, j, words)) return true;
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
