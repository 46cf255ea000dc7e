// BLAKE3 digests of many texts in one call. The one-input hasher compresses a
// text under a kilobyte one block after another on one lane; here the blocks
// of many such texts share the SIMD lanes of the library's many-inputs
// compression, and each digest is the one the one-input hasher gives.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace nolvex::hash {

using Digest = std::array<std::uint8_t, 32>;

// Writes the BLAKE3 digest of texts[i] to out[i]; out holds as many digests as there are texts.
void blake3_digests(std::span<const std::string_view> texts, std::span<Digest> out);

}  // namespace nolvex::hash
