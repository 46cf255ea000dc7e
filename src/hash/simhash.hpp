// 64-bit SimHash of a text: four-character shingles of its lower-cased form,
// each hashed with the similarity hash, voted bit by bit. Texts that differ
// in a few characters get fingerprints a few bits apart.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

namespace nolvex::hash {

std::uint64_t simhash64(std::string_view text);

// Number of differing bits.
inline int hamming_distance(std::uint64_t a, std::uint64_t b) { return std::popcount(a ^ b); }

}  // namespace nolvex::hash
