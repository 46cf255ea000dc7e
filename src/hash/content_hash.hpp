// Content hashes: the BLAKE3 digest of a text as lowercase hexadecimal, cut to
// the length a caller needs (12 for CCR keys, 16 to tell rows apart, 24 for the
// diff retrieval line).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nolvex::hash {

// The 32-byte digest.
std::array<std::uint8_t, 32> blake3_digest(std::string_view text);

// The first `length` characters (at most 64) of a digest in lowercase hex.
std::string digest_hex(const std::array<std::uint8_t, 32>& digest, std::size_t length);

// The full 64-character lowercase hex digest.
std::string blake3_hex(std::string_view text);

// The first `length` characters of blake3_hex (length at most 64).
std::string content_hash(std::string_view text, std::size_t length);

inline std::string content_hash12(std::string_view text) { return content_hash(text, 12); }
inline std::string content_hash16(std::string_view text) { return content_hash(text, 16); }
inline std::string content_hash24(std::string_view text) { return content_hash(text, 24); }

}  // namespace nolvex::hash
