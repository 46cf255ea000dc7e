#include "hash/simhash.hpp"

#include <array>
#include <bit>
#include <string>

#include "hash/siphash13.hpp"
#include "text/unicode.hpp"

namespace nolvex::hash {

namespace {

constexpr std::size_t kShingleChars = 4;

// Per-bit vote counts. Adding hashes into bit-sliced planes costs a few word
// operations per hash instead of 64 counter updates; the planes are folded
// into the counters before they can overflow.
class BitVotes {
 public:
  void add(std::uint64_t h) {
    std::uint64_t carry = h;
    for (std::size_t i = 0; i < kPlanes && carry; ++i) {
      const std::uint64_t next = planes_[i] & carry;
      planes_[i] ^= carry;
      carry = next;
    }
    ++added_;
    if (++pending_ == kFlushEvery) flush();
  }

  std::uint64_t fingerprint() {
    flush();
    // A counter of (set - clear) is positive exactly when set > total / 2.
    std::uint64_t fp = 0;
    for (int b = 0; b < 64; ++b) {
      if (2 * ones_[b] > added_) fp |= std::uint64_t{1} << b;
    }
    return fp;
  }

 private:
  static constexpr std::size_t kPlanes = 8;
  static constexpr std::uint64_t kFlushEvery = (std::uint64_t{1} << kPlanes) - 1;

  void flush() {
    for (std::size_t i = 0; i < kPlanes; ++i) {
      std::uint64_t w = planes_[i];
      while (w) {
        ones_[static_cast<std::size_t>(std::countr_zero(w))] += std::uint64_t{1} << i;
        w &= w - 1;
      }
      planes_[i] = 0;
    }
    pending_ = 0;
  }

  std::array<std::uint64_t, kPlanes> planes_{};
  std::array<std::uint64_t, 64> ones_{};
  std::uint64_t added_ = 0;
  std::uint64_t pending_ = 0;
};

}  // namespace

std::uint64_t simhash64(std::string_view text) {
  const std::string lower = text::to_lower(text);
  const std::string_view s = lower;
  BitVotes votes;

  bool ascii = true;
  for (unsigned char c : s) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    if (s.size() < kShingleChars) {
      votes.add(similarity_hash(s));
    } else {
      for (std::size_t i = 0; i + kShingleChars <= s.size(); ++i) {
        votes.add(similarity_hash(s.substr(i, kShingleChars)));
      }
    }
    return votes.fingerprint();
  }

  // Shingles are counted in characters: keep the byte offsets of the last
  // kShingleChars + 1 character starts in a ring.
  std::array<std::size_t, kShingleChars + 1> ring{};
  std::size_t chars = 0;
  for (std::size_t i = 0; i <= s.size();) {
    ring[chars % ring.size()] = i;  // at the end, the offset past the last character
    if (chars >= kShingleChars) {
      const std::size_t from = ring[(chars - kShingleChars) % ring.size()];
      votes.add(similarity_hash(s.substr(from, i - from)));
    }
    if (i == s.size()) break;
    i += text::decode_utf8(s, i).len;
    ++chars;
  }
  if (chars < kShingleChars) votes.add(similarity_hash(s));
  return votes.fingerprint();
}

}  // namespace nolvex::hash
