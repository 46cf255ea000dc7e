// Eight bytes at a time: unaligned loads and stores that compile to one move,
// and the borrow tests that tell whether any byte of a word is a given byte or
// lies below a bound. The byte kernels of the reader, the writers, the hash and
// the table formatter are built from these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace nolvex::words {

template <class Word>
[[nodiscard]] inline Word load(const void* p) noexcept {
  static_assert(std::is_unsigned_v<Word>);
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

[[nodiscard]] inline std::uint64_t load_word(const void* p) noexcept { return load<std::uint64_t>(p); }
inline void store_word(void* p, std::uint64_t w) noexcept { std::memcpy(p, &w, sizeof w); }

// 0x01 and 0x80 in every byte of the word.
template <class Word>
inline constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
template <class Word>
inline constexpr Word kHighs = kOnes<Word> * 0x80;

// The high bit of each byte of `w` equal to `byte`, and maybe of some bytes
// above one that is: nonzero exactly when some byte is `byte`.
template <class Word>
[[nodiscard]] constexpr Word bytes_equal(Word w, unsigned char byte) noexcept {
  const Word v = w ^ static_cast<Word>(kOnes<Word> * byte);
  return static_cast<Word>((v - kOnes<Word>) & ~v & kHighs<Word>);
}

// The same for bytes below `bound` (at most 0x80): nonzero exactly when some byte is.
template <class Word>
[[nodiscard]] constexpr Word bytes_below(Word w, unsigned char bound) noexcept {
  return static_cast<Word>((w - kOnes<Word> * bound) & ~w & kHighs<Word>);
}

// Whether two texts are equal. Tables confirm with this what their hashes
// already say, mostly of short keys and values: up to sixteen bytes are two
// overlapping loads from each, where a library call measured slower.
[[nodiscard]] inline bool same_text(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n > 16) return std::memcmp(p, q, n) == 0;
  if (n >= 8) {
    return ((load<std::uint64_t>(p) ^ load<std::uint64_t>(q)) |
            (load<std::uint64_t>(p + n - 8) ^ load<std::uint64_t>(q + n - 8))) == 0;
  }
  if (n >= 4) {
    return ((load<std::uint32_t>(p) ^ load<std::uint32_t>(q)) |
            (load<std::uint32_t>(p + n - 4) ^ load<std::uint32_t>(q + n - 4))) == 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

// Copies n <= 32 bytes as two overlapping moves of the widest size that n
// holds twice: a copy of unknown length would be a library call, which
// costs more than the copy for texts this short.
inline void copy_short(void* to, const void* from, std::size_t n) noexcept {
  auto* out = static_cast<unsigned char*>(to);
  const auto* in = static_cast<const unsigned char*>(from);
  const auto twice = [&](auto width) {
    constexpr std::size_t w = decltype(width)::value;
    unsigned char first[w], last[w];
    std::memcpy(first, in, w);
    std::memcpy(last, in + n - w, w);
    std::memcpy(out, first, w);
    std::memcpy(out + n - w, last, w);
  };
  if (n >= 16) {
    twice(std::integral_constant<std::size_t, 16>{});
  } else if (n >= 8) {
    twice(std::integral_constant<std::size_t, 8>{});
  } else if (n >= 4) {
    twice(std::integral_constant<std::size_t, 4>{});
  } else if (n != 0) {
    out[0] = in[0];
    out[n / 2] = in[n / 2];
    out[n - 1] = in[n - 1];
  }
}

}  // namespace nolvex::words
