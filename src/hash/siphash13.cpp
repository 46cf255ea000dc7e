/*
 * Computes SipHash-1-3 over a byte string, optionally followed by one extra byte that is never
 * copied next to the text. sip13 passes each whole eight-byte word through SipState::compress,
 * packs the leftover bytes, the extra byte and the length's low byte into one last word, and lets
 * finish run the three closing rounds. siphash13 and similarity_hash differ only in whether the
 * 0xFF byte is added.
 */
#include "hash/siphash13.hpp"

#include <cstring>

namespace nolvex::hash {

namespace {

struct SipState {
  // The all-zero key leaves the initial words as the bare constants.
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;

  static constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }

  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }

  std::uint64_t finish() {
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

// Builds the word little-endian byte by byte, so the result does not depend on the host's byte
// order.
std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t m = 0;
  for (int i = 7; i >= 0; --i) m = (m << 8) | p[i];
  return m;
}

// Hashes `bytes`, optionally followed by one extra byte, as one message.
std::uint64_t sip13(std::string_view bytes, bool with_suffix, unsigned char suffix) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const std::size_t total = n + (with_suffix ? 1 : 0);
  SipState s;
  const std::size_t whole = n / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le64(p + i));

  // At most 8 bytes remain: the rest of the text and the suffix.
  unsigned char tail[8] = {};
  std::size_t t = n - whole;
  if (t) std::memcpy(tail, p + whole, t);
  // t is below 8 here, so the extra byte always fits. With seven text bytes left, it fills the
  // tail, which is then compressed as a full word.
  if (with_suffix) tail[t++] = suffix;
  if (t == 8) {
    s.compress(load_le64(tail));
    t = 0;
    std::memset(tail, 0, sizeof tail);
  }
  // The top byte holds the full length mod 256, extra byte included. For example, a 10-byte text
  // with the extra byte gives total 11, so the final word is 0x0B in the top byte over the three
  // tail bytes.
  std::uint64_t b = static_cast<std::uint64_t>(total & 0xff) << 56;
  for (std::size_t i = 0; i < t; ++i) b |= static_cast<std::uint64_t>(tail[i]) << (8 * i);
  s.compress(b);
  return s.finish();
}

}  // namespace

std::uint64_t siphash13(std::string_view bytes) { return sip13(bytes, false, 0); }

std::uint64_t similarity_hash(std::string_view text) { return sip13(text, true, 0xff); }

}  // namespace nolvex::hash
