#include "text/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <vector>

#include "support/lane_count.hpp"
#include "support/words.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nolvex::text {

Decoded detail::decode_utf8_multibyte(std::string_view text, std::size_t pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned char b0 = s[pos];
  auto cont = [&](std::size_t i) { return i < n && (s[i] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(pos + 1)) {
    return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (s[pos + 1] & 0x3F)), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(pos + 1) && cont(pos + 2)) {
    const char32_t cp = ((b0 & 0x0F) << 12) | ((s[pos + 1] & 0x3F) << 6) | (s[pos + 2] & 0x3F);
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return {cp, 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && cont(pos + 1) && cont(pos + 2) && cont(pos + 3)) {
    const char32_t cp = ((b0 & 0x07) << 18) | ((s[pos + 1] & 0x3F) << 12) |
                        ((s[pos + 2] & 0x3F) << 6) | (s[pos + 3] & 0x3F);
    if (cp >= 0x10000 && cp <= 0x10FFFF) return {cp, 4};
  }
  return {0xFFFD, 1};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool detail::is_white_space_beyond_ascii(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

bool detail::is_alphabetic_beyond_ascii(char32_t cp) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC);
}

bool detail::is_numeric_beyond_ascii(char32_t cp) {
  const int8_t cat = u_charType(static_cast<UChar32>(cp));
  return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

bool detail::is_uppercase_beyond_ascii(char32_t cp) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_UPPERCASE);
}

bool is_xid_continue(char32_t cp) {
  if (cp < 0x80) return is_alphabetic(cp) || is_numeric(cp) || cp == '_';
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_XID_CONTINUE);
}

int unicode_age(char32_t cp) {
  if (u_charType(static_cast<UChar32>(cp)) == U_UNASSIGNED) return 0;
  UVersionInfo age;
  u_charAge(static_cast<UChar32>(cp), age);
  return age[0] * 100 + age[1];
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode_utf8(text, i);
    if (!is_white_space(d.cp)) break;
    i += d.len;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  // Backwards, so trimming a long text costs only its trailing white space.
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const Decoded d = decode_utf8(text, start);
    // A malformed tail decodes as U+FFFD, which is not white space: stop there,
    // as a forward scan would.
    if (start + d.len != end || !is_white_space(d.cp)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    const Decoded d = decode_utf8(text, i);
    if (is_white_space(d.cp)) {
      if (start != std::string_view::npos) {
        out.push_back(text.substr(start, i - start));
        start = std::string_view::npos;
      }
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += d.len;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

namespace {

template <class Fn>
std::string map_case(std::string_view text, Fn fn) {
  std::vector<UChar> src;
  src.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_utf8(text, i);
    i += d.len;
    if (d.cp < 0x10000) {
      src.push_back(static_cast<UChar>(d.cp));
    } else {
      src.push_back(static_cast<UChar>(U16_LEAD(d.cp)));
      src.push_back(static_cast<UChar>(U16_TRAIL(d.cp)));
    }
  }
  std::vector<UChar> dst(src.size() * 3 + 4);
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = fn(dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                   static_cast<int32_t>(src.size()), "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    dst.resize(static_cast<std::size_t>(len));
    status = U_ZERO_ERROR;
    len = fn(dst.data(), static_cast<int32_t>(dst.size()), src.data(),
             static_cast<int32_t>(src.size()), "", &status);
  }
  std::string out;
  out.reserve(text.size());
  for (int32_t i = 0; i < len;) {
    UChar32 c;
    U16_NEXT(dst.data(), i, len, c);
    append_utf8(out, static_cast<char32_t>(c));
  }
  return out;
}

}  // namespace

bool is_ascii(std::string_view text) {
  // Words ORed four at a time, whose high bits say: a string array's whole
  // text is asked at once, where a byte a step cost as much as counting its
  // characters.
  constexpr std::uint64_t kHighs = words::kHighs<std::uint64_t>;
  const char* p = text.data();
  const char* const end = p + text.size();
#if defined(__SSE2__)
  // Sixteen-byte loads ORed four at a time where the baseline instruction
  // set has them: about half the steps of the words per byte (measured on
  // the bench/ long strings).
  while (end - p >= 64) {
    const auto load = [&](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)); };
    const __m128i any = _mm_or_si128(_mm_or_si128(load(0), load(16)), _mm_or_si128(load(32), load(48)));
    if (_mm_movemask_epi8(any) != 0) return false;
    p += 64;
  }
#endif
  while (end - p >= 32) {
    const std::uint64_t any = words::load_word(p) | words::load_word(p + 8) | words::load_word(p + 16) |
                              words::load_word(p + 24);
    if ((any & kHighs) != 0) return false;
    p += 32;
  }
  for (; p != end; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) return ascii_lower(text);
  return map_case(text, u_strToLower);
}

std::string to_upper(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  return map_case(text, u_strToUpper);
}

void append_lower_per_char(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp));
    return;
  }
  // One character at a time, so ICU sees no neighbours to apply a context to.
  std::array<UChar, 2> src{};
  int32_t src_len = 0;
  U16_APPEND_UNSAFE(src.data(), src_len, static_cast<UChar32>(cp));
  std::array<UChar, 8> dst{};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = u_strToLower(dst.data(), static_cast<int32_t>(dst.size()), src.data(), src_len, "", &status);
  if (U_FAILURE(status) || len > static_cast<int32_t>(dst.size())) {
    append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))));
    return;
  }
  for (int32_t i = 0; i < len;) {
    UChar32 c;
    U16_NEXT(dst.data(), i, len, c);
    append_utf8(out, static_cast<char32_t>(c));
  }
}

std::string to_lower_per_char(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_utf8(text, i);
    i += d.len;
    append_lower_per_char(out, d.cp);
  }
  return out;
}

std::optional<char32_t> next_alphabetic_char(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    const Decoded d = decode_utf8(text, pos);
    pos += d.len;
    if (is_alphabetic(d.cp)) return d.cp;
  }
  return std::nullopt;
}

namespace {

// How many bytes of `w` are continuation bytes (10xxxxxx): a high bit set
// with the bit below it clear. The multiply sums the marks into the top byte
// (popcount may be a library call on the baseline instruction set).
std::size_t continuation_bytes(std::uint64_t w) {
  constexpr std::uint64_t kHighs = words::kHighs<std::uint64_t>;
  const std::uint64_t marks = w & ~(w << 1) & kHighs;
  return static_cast<std::size_t>(((marks >> 7) * words::kOnes<std::uint64_t>) >> 56);
}

}  // namespace

std::size_t char_count(std::string_view text) {
  // Every byte but a continuation byte (10xxxxxx) starts a character.
  const char* p = text.data();
  const char* const end = p + text.size();
  std::size_t continuations = 0;
#if defined(__SSE2__)
  // As signed bytes the continuation bytes are exactly those below -64.
  const __m128i bound = _mm_set1_epi8(-64);
  continuations += lanes::count_in_steps(p, end, [&](__m128i v) { return _mm_cmplt_epi8(v, bound); });
#endif
  // The rest, and short texts, a word at a time; the last word ends at the
  // text's end, without the bytes before it already counted.
  while (end - p >= 8) {
    continuations += continuation_bytes(words::load_word(p));
    p += 8;
  }
  if (p != end && text.size() >= 8) {
    const auto counted = static_cast<std::size_t>(8 - (end - p));
    return text.size() - continuations - continuation_bytes(words::load_word(end - 8) >> (8 * counted));
  }
  for (; p != end; ++p) continuations += (static_cast<unsigned char>(*p) & 0xC0) == 0x80 ? 1 : 0;
  return text.size() - continuations;
}

}  // namespace nolvex::text
