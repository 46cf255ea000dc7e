#include "engines/compression/smart_crusher/error_words.hpp"

#include <array>
#include <string>

#include "text/unicode.hpp"

namespace nolvex::compression {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool any_word_in(std::string_view lowered) {
  for (std::string_view word : ERROR_WORDS) {
    if (lowered.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// On ASCII text the full mapping is ASCII folding; short texts are folded on
// the stack, since the crushers ask about every element of long arrays.
constexpr std::size_t kStackFold = 256;

bool ascii_mentions(std::string_view text) {
  if (text.size() > kStackFold) return any_word_in(text::ascii_lower(text));
  std::array<char, kStackFold> folded;
  for (std::size_t i = 0; i < text.size(); ++i) folded[i] = ascii_lower(text[i]);
  return any_word_in(std::string_view(folded.data(), text.size()));
}

}  // namespace

bool mentions_error_word(std::string_view text) {
  if (is_ascii(text)) return ascii_mentions(text);
  return any_word_in(text::to_lower(text));
}

}  // namespace nolvex::compression
