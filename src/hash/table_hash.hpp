// A fast 64-bit hash of a text for placing it in an open-addressed table
// that compares the texts themselves: no strength against chosen collisions
// beyond what the library's string hash gives, only speed on long texts and
// well-mixed low bits, which index the tables. Inline, as the counting loops
// call it once per value.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "support/words.hpp"

namespace nolvex::hash {
namespace detail {

// Each 16 bytes are two multiplications that do not wait on each other or
// on the running hash, which only rotates and adds.
inline constexpr std::uint64_t kMulA = 0x9E3779B185EBCA87ull, kMulB = 0xC2B2AE3D27D4EB4Full;

inline std::uint64_t load64(const char* p) { return words::load<std::uint64_t>(p); }
inline std::uint64_t load32(const char* p) { return words::load<std::uint32_t>(p); }

inline std::uint64_t block(std::uint64_t a, std::uint64_t b) { return (a * kMulA) ^ std::rotl(b * kMulB, 29); }

inline std::uint64_t finish(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 33);
}

}  // namespace detail

inline std::uint64_t table_hash(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  const std::uint64_t seed = (n + 1) * detail::kMulB;
  if (n <= 16) {
    // Short texts read two words that overlap where the text is shorter.
    if (n >= 8) return detail::finish(seed ^ detail::block(detail::load64(p), detail::load64(p + n - 8)));
    if (n >= 4) return detail::finish(seed ^ detail::block(detail::load32(p), detail::load32(p + n - 4)));
    const auto byte = [](char c) { return static_cast<std::uint64_t>(static_cast<unsigned char>(c)); };
    const std::uint64_t a = n == 0 ? 0 : byte(p[0]) | (byte(p[n / 2]) << 8) | (byte(p[n - 1]) << 16);
    return detail::finish(seed ^ detail::block(a, n));
  }
  std::uint64_t h = seed;
  const char* last = p + n - 16;
  for (; p < last; p += 16) h = std::rotl(h, 23) * 5 + detail::block(detail::load64(p), detail::load64(p + 8));
  // The last sixteen bytes, overlapping the block before when the length
  // is not a multiple of sixteen.
  return detail::finish(std::rotl(h, 23) * 5 + detail::block(detail::load64(last), detail::load64(last + 8)));
}

}  // namespace nolvex::hash
