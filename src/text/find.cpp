/*
 * Finds substrings and counts bytes, sixteen positions a step where SSE2 is available, with
 * byte-by-byte loops for the rest and for other targets. find_bytes tests the needle's first and
 * last byte at once over a block, then compares the middle only at positions where both agree.
 * count_byte adds up hits in byte lanes and sums the lanes before they can overflow.
 */
#include "text/find.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nolvex::text {

std::size_t find_bytes(std::string_view haystack, std::string_view needle, std::size_t from) {
  constexpr std::size_t npos = std::string_view::npos;
  const std::size_t size = haystack.size();
  const std::size_t n = needle.size();
  if (from > size) return npos;
  if (n == 0) return from;
  // Written as a difference so that from + n cannot overflow; from <= size keeps size - from from
  // wrapping.
  if (n > size - from) return npos;
  const char* const base = haystack.data();
  const char* p = base + from;
  const char* const end = base + size;
  if (n == 1) {
    const void* hit = std::memchr(p, needle[0], static_cast<std::size_t>(end - p));
    return hit == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(hit) - base);
  }
  const char first = needle[0];
  const char last = needle[n - 1];
  const char* const middle = needle.data() + 1;
  // For a two-byte needle this is 0, and memcmp of zero bytes is equal, so first and last alone
  // decide.
  const std::size_t middle_len = n - 2;
#if defined(__SSE2__)
  const __m128i vfirst = _mm_set1_epi8(first);
  const __m128i vlast = _mm_set1_epi8(last);
  // Both loads must stay inside the text: the one at p + n - 1 reads 16 bytes.
  while (static_cast<std::size_t>(end - p) >= n - 1 + 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 1));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, vfirst), _mm_cmpeq_epi8(b, vlast))));
    // Each set bit is a start p + bit whose first and last bytes agree; the lowest is tested
    // first, so the earliest match wins.
    while (mask != 0) {
      const int bit = std::countr_zero(mask);
      if (std::memcmp(p + bit + 1, middle, middle_len) == 0) {
        return static_cast<std::size_t>(p + bit - base);
      }
      mask &= mask - 1;
    }
    p += 16;
  }
#endif
  // Finishes the starts the wide loop could not load safely, beginning where it stopped.
  for (; static_cast<std::size_t>(end - p) >= n; ++p) {
    if (p[0] == first && p[n - 1] == last && std::memcmp(p + 1, middle, middle_len) == 0) {
      return static_cast<std::size_t>(p - base);
    }
  }
  return npos;
}

std::size_t count_byte(std::string_view text, char byte) {
  const char* p = text.data();
  const char* const end = p + text.size();
  std::size_t count = 0;
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi8(byte);
  const __m128i zero = _mm_setzero_si128();
  // Each lane counts up to 255 hits in eight bits before the lanes are summed.
  constexpr std::size_t kStepsPerSum = 255;
  while (static_cast<std::size_t>(end - p) >= 16) {
    const std::size_t steps = std::min(kStepsPerSum, static_cast<std::size_t>(end - p) / 16);
    __m128i lanes = zero;
    for (std::size_t i = 0; i < steps; ++i, p += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // A matching lane compares as 0xFF, that is -1, so subtracting adds one; 255 steps cap each
      // lane at 255.
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(chunk, needle));
    }
    // Sums each half's eight lanes into a 64-bit value: 3 hits in every lane gives 24 per half, 48
    // in all.
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; p < end; ++p) count += *p == byte ? 1 : 0;
  return count;
}

}  // namespace nolvex::text
