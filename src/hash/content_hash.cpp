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
  std::string out(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t byte = digest[i / 2];
    out[i] = kHex[(i % 2 == 0) ? (byte >> 4) : (byte & 0x0F)];
  }
  return out;
}

std::string blake3_hex(std::string_view text) { return digest_hex(blake3_digest(text), 64); }

std::string content_hash(std::string_view text, std::size_t length) {
  return digest_hex(blake3_digest(text), length);
}

std::vector<std::string> content_hashes(std::span<const std::string_view> texts, std::size_t length) {
  std::vector<Digest> digests(texts.size());
  blake3_digests(texts, digests);
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const Digest& digest : digests) out.push_back(digest_hex(digest, length));
  return out;
}

}  // namespace nolvex::hash
