// SipHash-1-3 under the all-zero 128-bit key, and the similarity hash built on
// it: the same 64-bit value in every run and on every platform, so fingerprints
// and cluster keys never depend on a per-process seed.
#pragma once

#include <cstdint>
#include <string_view>

namespace nolvex::hash {

// SipHash-1-3 (one compression round, three finalisation rounds), key 0.
std::uint64_t siphash13(std::string_view bytes);

// siphash13 over the text's bytes followed by one 0xFF byte, computed without
// copying the text.
std::uint64_t similarity_hash(std::string_view text);

}  // namespace nolvex::hash
