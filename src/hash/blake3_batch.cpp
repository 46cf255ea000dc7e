#include "hash/blake3_batch.hpp"

#include <blake3.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/panic.hpp"

#ifdef NOLVEX_BLAKE3_PARTS
#include "hash/blake3_shim/blake3_parts.h"
#endif

namespace nolvex::hash {
namespace {

void digest_alone(std::string_view text, Digest& out) { out = blake3_digest(text); }

#ifdef NOLVEX_BLAKE3_PARTS

constexpr std::size_t kBlockLen = 64;
constexpr std::size_t kChunkLen = 1024;
constexpr std::size_t kBlocksPerChunk = kChunkLen / kBlockLen;
// Texts of up to this many chunks are hashed together. A longer text fills
// the lanes from its own chunks in the one-input hasher.
constexpr std::size_t kMaxChunks = 4;
// A run of whole blocks is grouped by its chunk counter and its block count:
// the many-inputs compression takes one of each per call.
constexpr std::size_t kGroups = kMaxChunks * kBlocksPerChunk;

using Cv = std::array<std::uint32_t, 8>;

std::uint32_t load_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

Cv load_cv(const std::uint8_t* p) {
  Cv cv;
  for (std::size_t i = 0; i < cv.size(); ++i) cv[i] = load_le32(p + 4 * i);
  return cv;
}

void store_cv(const Cv& cv, std::uint8_t* out) {
  for (std::size_t i = 0; i < cv.size(); ++i) {
    for (std::size_t b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::uint8_t>(cv[i] >> (8 * b));
  }
}

Cv iv() {
  Cv cv;
  nolvex_blake3_iv(cv.data());
  return cv;
}

std::size_t chunk_count(std::size_t len) { return len == 0 ? 1 : (len + kChunkLen - 1) / kChunkLen; }

// Whole blocks of a text's last chunk before its final block, which is
// compressed alone under the chunk's closing flags.
std::size_t lead_blocks(std::size_t last_chunk_len) {
  return last_chunk_len == 0 ? 0 : (last_chunk_len - 1) / kBlockLen;
}

// The chaining value of a parent node over two children.
Cv parent(const Cv& left, const Cv& right, bool root) {
  std::array<std::uint8_t, kBlockLen> block;
  store_cv(left, block.data());
  store_cv(right, block.data() + 32);
  Cv cv = iv();
  const auto flags = static_cast<std::uint8_t>(NOLVEX_BLAKE3_PARENT | (root ? NOLVEX_BLAKE3_ROOT : 0));
  nolvex_blake3_block(cv.data(), block.data(), kBlockLen, 0, flags);
  return cv;
}

// The tree over `count` chunk values: the left subtree takes the largest
// power of two of chunks that leaves the right one at least one.
Cv subtree(const Cv* cvs, std::size_t count, bool root) {
  if (count == 1) return cvs[0];
  const std::size_t left = std::bit_floor(count - 1);
  return parent(subtree(cvs, left, false), subtree(cvs + left, count - left, false), root);
}

struct Run {
  const std::uint8_t* data;
  std::uint32_t group;  // counter * kBlocksPerChunk + blocks - 1
};

void digest_together(std::span<const std::string_view> texts, std::span<const std::uint32_t> batched,
                     std::span<Digest> out) {
  // Every chunk but a text's last is a run of 16 blocks that ends the chunk;
  // the last chunk's lead blocks are a run that leaves it open.
  std::vector<Run> runs;
  std::vector<std::uint32_t> first_run(batched.size());
  for (std::size_t b = 0; b < batched.size(); ++b) {
    const std::string_view text = texts[batched[b]];
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    first_run[b] = static_cast<std::uint32_t>(runs.size());
    const std::size_t chunks = chunk_count(text.size());
    for (std::size_t c = 0; c + 1 < chunks; ++c) {
      runs.push_back({data + c * kChunkLen, static_cast<std::uint32_t>(c * kBlocksPerChunk + kBlocksPerChunk - 1)});
    }
    const std::size_t last = (chunks - 1) * kChunkLen;
    if (const std::size_t lead = lead_blocks(text.size() - last); lead > 0) {
      runs.push_back({data + last, static_cast<std::uint32_t>((chunks - 1) * kBlocksPerChunk + lead - 1)});
    }
  }

  // Runs sorted by group, each group's chaining values side by side.
  std::array<std::uint32_t, kGroups + 1> starts{};
  for (const Run& run : runs) ++starts[run.group + 1];
  for (std::size_t g = 0; g < kGroups; ++g) starts[g + 1] += starts[g];
  std::vector<const std::uint8_t*> inputs(runs.size());
  std::vector<std::uint32_t> place(runs.size());
  {
    std::array<std::uint32_t, kGroups> next{};
    std::copy(starts.begin(), starts.end() - 1, next.begin());
    for (std::size_t r = 0; r < runs.size(); ++r) {
      place[r] = next[runs[r].group]++;
      inputs[place[r]] = runs[r].data;
    }
  }
  std::vector<std::uint8_t> values(runs.size() * 32);
  for (std::size_t g = 0; g < kGroups; ++g) {
    const std::size_t count = starts[g + 1] - starts[g];
    if (count == 0) continue;
    const std::size_t blocks = g % kBlocksPerChunk + 1;
    const std::uint8_t end = blocks == kBlocksPerChunk ? NOLVEX_BLAKE3_CHUNK_END : 0;
    nolvex_blake3_runs(inputs.data() + starts[g], count, blocks, g / kBlocksPerChunk, NOLVEX_BLAKE3_CHUNK_START,
                       end, values.data() + std::size_t{32} * starts[g]);
  }

  std::array<Cv, kMaxChunks> chunk_cvs;
  for (std::size_t b = 0; b < batched.size(); ++b) {
    const std::string_view text = texts[batched[b]];
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t chunks = chunk_count(text.size());
    const std::uint32_t first = first_run[b];
    for (std::size_t c = 0; c + 1 < chunks; ++c) chunk_cvs[c] = load_cv(values.data() + std::size_t{32} * place[first + c]);
    const std::size_t last = (chunks - 1) * kChunkLen;
    const std::size_t lead = lead_blocks(text.size() - last);
    Cv cv = lead > 0 ? load_cv(values.data() + std::size_t{32} * place[first + chunks - 1]) : iv();
    std::array<std::uint8_t, kBlockLen> block{};
    const std::size_t tail = text.size() - last - lead * kBlockLen;
    if (tail > 0) std::memcpy(block.data(), data + last + lead * kBlockLen, tail);
    const auto flags = static_cast<std::uint8_t>(NOLVEX_BLAKE3_CHUNK_END | (lead == 0 ? NOLVEX_BLAKE3_CHUNK_START : 0) |
                                                 (chunks == 1 ? NOLVEX_BLAKE3_ROOT : 0));
    nolvex_blake3_block(cv.data(), block.data(), static_cast<std::uint8_t>(tail), chunks - 1, flags);
    chunk_cvs[chunks - 1] = cv;
    store_cv(chunks == 1 ? cv : subtree(chunk_cvs.data(), chunks, true), out[batched[b]].data());
  }
}

#endif

}  // namespace

Digest blake3_digest(std::string_view text) {
  Digest out;
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, text.data(), text.size());
  blake3_hasher_finalize(&hasher, out.data(), out.size());
  return out;
}

void blake3_digests(std::span<const std::string_view> texts, std::span<Digest> out) {
  NOLVEX_ASSERT(out.size() == texts.size(), "one digest per text");
  NOLVEX_ASSERT(texts.size() <= UINT32_MAX, "too many texts for one batch");
#ifdef NOLVEX_BLAKE3_PARTS
  std::vector<std::uint32_t> batched;
  batched.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].size() <= kMaxChunks * kChunkLen) {
      batched.push_back(static_cast<std::uint32_t>(i));
    } else {
      digest_alone(texts[i], out[i]);
    }
  }
  digest_together(texts, batched, out);
#else
  for (std::size_t i = 0; i < texts.size(); ++i) digest_alone(texts[i], out[i]);
#endif
}

}  // namespace nolvex::hash
