#include "hash/content_hash.hpp"

#include <blake3.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace nolvex::hash {

namespace {

// Hashes into hex only as many digest bytes as the cut needs.
std::string hex_prefix(std::string_view text, std::size_t length) {
  length = std::min<std::size_t>(length, 64);
  std::array<std::uint8_t, BLAKE3_OUT_LEN> digest{};
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, text.data(), text.size());
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t byte = digest[i / 2];
    out[i] = kHex[(i % 2 == 0) ? (byte >> 4) : (byte & 0x0F)];
  }
  return out;
}

}  // namespace

std::string blake3_hex(std::string_view text) { return hex_prefix(text, 64); }

std::string content_hash(std::string_view text, std::size_t length) {
  return hex_prefix(text, length);
}

}  // namespace nolvex::hash
