#include "engines/compression/smart_crusher/error_words.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <string>

#include "text/unicode.hpp"

namespace nolvex::compression {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool any_word_in(std::string_view lowered) {
  for (std::string_view word : ERROR_WORDS) {
    if (lowered.find(word) != std::string_view::npos) return true;
  }
  return false;
}

bool starts_with_folded(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (ascii_lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

// Which words start with each lower-case letter, as a bit set over ERROR_WORDS.
constexpr std::array<std::uint16_t, 128> kWordsByFirst = [] {
  std::array<std::uint16_t, 128> out{};
  for (std::size_t w = 0; w < ERROR_WORDS.size(); ++w) {
    out[static_cast<unsigned char>(ERROR_WORDS[w][0])] |= static_cast<std::uint16_t>(1u << w);
  }
  return out;
}();
static_assert(ERROR_WORDS.size() <= 16);

// On ASCII text the full mapping is ASCII folding, so the words are matched
// against the text folded on the fly: one pass and no copy, since the crushers
// ask about every element (and every row's text) of long arrays.
bool ascii_mentions(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::uint16_t words = kWordsByFirst[static_cast<unsigned char>(ascii_lower(text[at])) & 0x7f];
    while (words != 0) {
      const int w = std::countr_zero(words);
      words = static_cast<std::uint16_t>(words & (words - 1));
      if (starts_with_folded(text, at, ERROR_WORDS[static_cast<std::size_t>(w)])) return true;
    }
  }
  return false;
}

}  // namespace

bool mentions_error_word(std::string_view text) {
  if (text::is_ascii(text)) return ascii_mentions(text);
  return any_word_in(text::to_lower(text));
}

}  // namespace nolvex::compression
