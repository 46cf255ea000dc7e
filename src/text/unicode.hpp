// Unicode helpers over ICU: UTF-8 decoding, the White_Space property used for
// trimming and splitting, and full case mapping (one character may become
// several). Invalid UTF-8 never reaches here from Python, but the decoders
// still treat a bad byte as U+FFFD of length one so they cannot overrun.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nolvex::text {

struct Decoded {
  char32_t cp;
  std::size_t len;  // bytes consumed, at least 1
};

// The character data behind the inline forms below, for what is not ASCII.
namespace detail {
Decoded decode_utf8_multibyte(std::string_view text, std::size_t pos);
bool is_white_space_beyond_ascii(char32_t cp);
bool is_alphabetic_beyond_ascii(char32_t cp);
bool is_numeric_beyond_ascii(char32_t cp);
bool is_uppercase_beyond_ascii(char32_t cp);
}  // namespace detail

// Decodes the character starting at text[pos] (pos < text.size()). Inline, as
// the predicates below, because the text roads call them once per byte and
// nearly every byte they see is ASCII.
inline Decoded decode_utf8(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) return {b0, 1};
  return detail::decode_utf8_multibyte(text, pos);
}
void append_utf8(std::string& out, char32_t cp);

// Unicode White_Space
inline bool is_white_space(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  return detail::is_white_space_beyond_ascii(cp);
}
// Unicode Alphabetic
inline bool is_alphabetic(char32_t cp) {
  if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
  return detail::is_alphabetic_beyond_ascii(cp);
}
// General category N* (numeric characters)
inline bool is_numeric(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  return detail::is_numeric_beyond_ascii(cp);
}
// Unicode Uppercase
inline bool is_uppercase(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
  return detail::is_uppercase_beyond_ascii(cp);
}
bool is_xid_continue(char32_t cp);  // Unicode XID_Continue

// The Unicode version that assigned `cp`, as major * 100 + minor (1301 for
// 13.1); 0 when it is unassigned in this build's character data.
int unicode_age(char32_t cp);

// Trims Unicode White_Space from both ends (or one).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Splits at runs of Unicode White_Space, dropping empty pieces.
std::vector<std::string_view> split_whitespace(std::string_view text);

// Full Unicode case mappings (root locale).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// The full lower-case mapping of each character taken on its own, with no
// context rule (a final capital sigma still becomes "σ"); "İ" becomes "i̇".
std::string to_lower_per_char(std::string_view text);
void append_lower_per_char(std::string& out, char32_t cp);

// One step over a text: the next Alphabetic character at or after `pos`,
// moving `pos` past it; nullopt (with `pos` at the end) when none is left.
std::optional<char32_t> next_alphabetic_char(std::string_view text, std::size_t& pos);

// True when every byte is below 0x80.
bool is_ascii(std::string_view text);

// ASCII-only folding, for the places that say so.
std::string ascii_lower(std::string_view text);

// Number of Unicode scalar values.
std::size_t char_count(std::string_view text);

}  // namespace nolvex::text
