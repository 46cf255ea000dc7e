// Counting the bytes of a text that pass a sixteen-byte test, where the
// baseline instruction set has SSE2: the kernel that the JSON reader's
// comma count and the character count share.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nolvex::lanes {

#if defined(__SSE2__)
// How many bytes of the whole sixteen-byte steps from `p` on pass `test`,
// which maps sixteen bytes to 0xFF where a byte passes and 0 elsewhere;
// `p` is left at the first byte of the rest, fewer than sixteen. One
// counter per byte lane, summed before a lane could pass 255.
template <class Test>
std::size_t count_in_steps(const char*& p, const char* end, Test&& test) {
  std::size_t count = 0;
  while (end - p >= 16) {
    std::size_t steps = static_cast<std::size_t>(end - p) / 16;
    if (steps > 255) steps = 255;
    __m128i lanes = _mm_setzero_si128();
    for (; steps != 0; --steps, p += 16) {
      lanes = _mm_sub_epi8(lanes, test(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
  return count;
}
#endif

}  // namespace nolvex::lanes
