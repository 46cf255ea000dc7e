#include "text/find.hpp"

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
  for (; static_cast<std::size_t>(end - p) >= n; ++p) {
    if (p[0] == first && p[n - 1] == last && std::memcmp(p + 1, middle, middle_len) == 0) {
      return static_cast<std::size_t>(p - base);
    }
  }
  return npos;
}

}  // namespace nolvex::text
