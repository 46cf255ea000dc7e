// Word-at-a-time scanning for the bytes a JSON string must stop at (the quote,
// the backslash and control bytes), shared by the reader and the writers so
// that plain runs are found eight bytes per step and copied whole.
#pragma once

#include <cstdint>
#include <cstring>

namespace nolvex::json::detail {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// True when one of the eight bytes of `w` is '"', '\\' or below 0x20. Exact:
// the borrow tricks only misfire above a byte that truly matches.
inline bool word_has_special(std::uint64_t w) {
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t slash = w ^ (kOnes * '\\');
  const std::uint64_t zero_q = (quote - kOnes) & ~quote;
  const std::uint64_t zero_s = (slash - kOnes) & ~slash;
  const std::uint64_t below = (w - kOnes * 0x20) & ~w;
  return ((zero_q | zero_s | below) & kHighs) != 0;
}

inline bool byte_is_special(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The first special byte in [p, end), or end.
inline const char* find_special(const char* p, const char* end) {
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (word_has_special(w)) break;
    p += 8;
  }
  while (p != end && !byte_is_special(static_cast<unsigned char>(*p))) ++p;
  return p;
}

}  // namespace nolvex::json::detail
