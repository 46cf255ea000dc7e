#include "hash/content_hash.hpp"

#include <blake3.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "hash/blake3_batch.hpp"

namespace nolvex::hash {

std::array<std::uint8_t, 32> blake3_digest(std::string_view text) {
  std::array<std::uint8_t, BLAKE3_OUT_LEN> digest{};
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, text.data(), text.size());
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());
  return digest;
}

std::string digest_hex(const std::array<std::uint8_t, 32>& digest, std::size_t length) {
  length = std::min<std::size_t>(length, 64);
  static constexpr char kHex[] = "0123456789abcdef";
  // Written on the stack first: filling the string before writing it costs
  // a string instruction's start-up, more than the digits of a short key.
  std::array<char, 64> hex;
  for (std::size_t i = 0; i < (length + 1) / 2; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return std::string(hex.data(), length);
}

std::string blake3_hex(std::string_view text) { return digest_hex(blake3_digest(text), 64); }

std::string content_hash(std::string_view text, std::size_t length) {
  return digest_hex(blake3_digest(text), length);
}

}  // namespace nolvex::hash
