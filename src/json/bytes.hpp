// Word-at-a-time scanning for the bytes a JSON string must stop at (the quote,
// the backslash and control bytes), shared by the reader and the writers so
// that plain runs are found eight bytes per step and copied whole; and a
// byte count the parser sizes its arrays by.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/lane_count.hpp"
#include "support/words.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nolvex::json::detail {

// True when a byte of `w` (eight or four of them) is '"', '\\' or below 0x20.
template <class Word>
inline bool word_has_special(Word w) {
  return (words::bytes_equal(w, '"') | words::bytes_equal(w, '\\') | words::bytes_below(w, 0x20)) != 0;
}

inline bool byte_is_special(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

inline bool byte_is_blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

inline constexpr std::uint64_t kZeroBytes = words::kOnes<std::uint64_t> * '0';

// The high bit of each byte of `w` that is no ASCII digit. A carry out of
// such a byte may mark the bytes after it too, so only the lowest mark says
// where a run of digits ends.
inline std::uint64_t non_digits(std::uint64_t w) {
  const std::uint64_t value = w ^ kZeroBytes;  // a digit's byte becomes 0 to 9
  return (value | (value + words::kOnes<std::uint64_t> * 0x76)) & words::kHighs<std::uint64_t>;
}

#if defined(__SSE2__)
// One bit per special byte of the sixteen.
inline unsigned special_lanes(__m128i v) {
  const __m128i hit =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                   _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

// One bit per blank (space, line feed, tab, carriage return) of the sixteen.
inline unsigned blank_lanes(__m128i v) {
  const __m128i hit =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                   _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// The first special byte in [p, end), or end.
inline const char* find_special(const char* p, const char* end) {
#if defined(__SSE2__)
  // Sixteen bytes a step where the baseline instruction set has them: most
  // strings end within the first step, and the mask says where (measured
  // 8-27 % faster on the bench/ JSON inputs, most on long strings).
  while (end - p >= 16) {
    const unsigned mask = special_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (end - p >= 8) {
    if (word_has_special(words::load_word(p))) break;
    p += 8;
  }
  while (p != end && !byte_is_special(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Whether a text of fewer than 16 bytes needs an escape. Keys and most
// values are shorter than the sixteen-byte step, and would leave the search
// a byte at a time: two overlapping words cover them.
inline bool short_needs_escape(const char* p, std::size_t n) {
  using words::load;
#if defined(__SSE2__)
  // The text's bytes in one register from two loads that overlap where it
  // is shorter: one test instead of three per word (keys and the values of
  // rows are mostly this short).
  if (n >= 8) {
    const auto word = [](const char* at) { return static_cast<long long>(load<std::uint64_t>(at)); };
    return special_lanes(_mm_set_epi64x(word(p + n - 8), word(p))) != 0;
  }
#endif
  if (n >= 8) return word_has_special(load<std::uint64_t>(p)) || word_has_special(load<std::uint64_t>(p + n - 8));
  if (n >= 4) return word_has_special(load<std::uint32_t>(p)) || word_has_special(load<std::uint32_t>(p + n - 4));
  for (std::size_t i = 0; i < n; ++i) {
    if (byte_is_special(static_cast<unsigned char>(p[i]))) return true;
  }
  return false;
}

// How many bytes of `text` equal `byte`, sixteen or eight at a time. Exact:
// the sum of the low seven bits never carries into a byte's high bit.
inline std::size_t count_byte(std::string_view text, char byte) {
  constexpr std::uint64_t kOnes = words::kOnes<std::uint64_t>;
  constexpr std::uint64_t kHighs = words::kHighs<std::uint64_t>;
  constexpr std::uint64_t kLows = ~kHighs;
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>(byte);
  const char* p = text.data();
  const char* const end = p + text.size();
  std::size_t count = 0;
#if defined(__SSE2__)
  // Sixteen bytes a step, one counter per byte lane (measured 6-18 % faster
  // on bench/ long strings and rows).
  const __m128i wanted = _mm_set1_epi8(byte);
  count += lanes::count_in_steps(p, end, [&](__m128i v) { return _mm_cmpeq_epi8(v, wanted); });
#endif
  while (end - p >= 8) {
    const std::uint64_t t = words::load_word(p) ^ pattern;  // zero bytes where `byte` was
    const std::uint64_t nonzero = ((t & kLows) + kLows) | t;
    // One high bit per match; the multiply sums them into the top byte
    // (popcount may be a library call on the baseline instruction set).
    count += static_cast<std::size_t>((((~nonzero & kHighs) >> 7) * kOnes) >> 56);
    p += 8;
  }
  for (; p != end; ++p) count += *p == byte ? 1 : 0;
  return count;
}

}  // namespace nolvex::json::detail
