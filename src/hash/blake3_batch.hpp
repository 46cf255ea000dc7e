// BLAKE3 digests of many texts in one call. The one-input hasher compresses a
// text under a kilobyte one block after another on one lane; here the blocks
// of many such texts share the SIMD lanes of the library's many-inputs
// compression, and each digest is the one the one-input hasher gives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace nolvex::hash {

using Digest = std::array<std::uint8_t, 32>;

// Writes the BLAKE3 digest of texts[i] to out[i]; out holds as many digests as there are texts.
void blake3_digests(std::span<const std::string_view> texts, std::span<Digest> out);

// The same, with the blocks the many-inputs compression leaves taken
// `side_lanes` at a time (4, 8 or 16), and never more than this unit's
// many-inputs compression runs: the tests reach every width with it.
inline constexpr std::size_t kMaxSideLanes = 16;
void blake3_digests_side_by(std::span<const std::string_view> texts, std::span<Digest> out, std::size_t side_lanes);

}  // namespace nolvex::hash
