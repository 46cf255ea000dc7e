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

// ASCII text is searched without a lowered copy. Every word's first
// kWindow letters end in one of a few letter pairs; the text is read once for
// those pairs, and only where one stands are the words that end so compared.
// Each position is looked at on its own, so the loads of one do not wait for
// the last: the crushers ask about every row's text of long arrays.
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

// On ASCII text the full mapping is ASCII folding.
bool ascii_mentions(std::string_view text) {
  if (text.size() < kWindow) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t previous = kLetter[bytes[kWindow - 2]];
  for (std::size_t i = kWindow - 1; i < text.size(); ++i) {
    const std::uint8_t current = kLetter[bytes[i]];
    const std::uint16_t words = kEnding[pair_of(previous, current)];
    previous = current;
    if (words == 0) [[likely]] continue;
    const std::size_t at = i + 1 - kWindow;
    for (std::uint16_t w = words; w != 0; w = static_cast<std::uint16_t>(w & (w - 1))) {
      if (starts_with_folded(text, at, ERROR_WORDS[static_cast<std::size_t>(std::countr_zero(w))])) return true;
    }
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
