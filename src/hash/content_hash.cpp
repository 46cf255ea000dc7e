#include "hash/content_hash.hpp"

#include <algorithm>
#include <vector>

#include "hash/blake3_batch.hpp"

namespace nolvex::hash {

namespace {

// The first `length` hex digits of a digest (at most all 64).
std::string hex_prefix(const Digest& digest, std::size_t length) {
  length = std::min<std::size_t>(length, 2 * digest.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t byte = digest[i / 2];
    out[i] = kHex[(i % 2 == 0) ? (byte >> 4) : (byte & 0x0F)];
  }
  return out;
}

std::string hex_prefix(std::string_view text, std::size_t length) { return hex_prefix(blake3_digest(text), length); }

}  // namespace

std::string blake3_hex(std::string_view text) { return hex_prefix(text, 64); }

std::string content_hash(std::string_view text, std::size_t length) {
  return hex_prefix(text, length);
}

std::vector<std::string> content_hashes(std::span<const std::string_view> texts, std::size_t length) {
  std::vector<Digest> digests(texts.size());
  blake3_digests(texts, digests);
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const Digest& digest : digests) out.push_back(hex_prefix(digest, length));
  return out;
}

}  // namespace nolvex::hash
