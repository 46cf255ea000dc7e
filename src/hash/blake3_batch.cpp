#include "hash/blake3_batch.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hash/content_hash.hpp"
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
// The most inputs the widest SIMD unit compresses at once.
constexpr std::size_t kMaxLanes = 16;

using Cv = std::array<std::uint32_t, 8>;

// Chaining values are little-endian words, which is this machine's order:
// they go in and out as one copy.
static_assert(std::endian::native == std::endian::little, "chaining values are copied as they lie");

Cv load_cv(const std::uint8_t* p) {
  Cv cv;
  std::memcpy(cv.data(), p, sizeof cv);
  return cv;
}

void store_cv(const Cv& cv, std::uint8_t* out) { std::memcpy(out, cv.data(), sizeof cv); }

Cv iv() {
  Cv cv;
  nolvex_blake3_iv(cv.data());
  return cv;
}

std::size_t chunk_count(std::size_t len) { return len == 0 ? 1 : (len + kChunkLen - 1) / kChunkLen; }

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

// One chunk of a text: the whole blocks before its final one lead it; the
// final block, of `tail` bytes, closes it.
struct ChunkJob {
  const std::uint8_t* data;
  std::uint32_t chunk;  // where its chaining value goes
  std::uint8_t counter;
  std::uint8_t lead;
  std::uint8_t tail;
  bool root;  // the text's only chunk
};

void digest_together(std::span<const std::string_view> texts, std::span<const std::uint32_t> batched,
                     std::span<Digest> out) {
  std::vector<ChunkJob> jobs;
  std::size_t chunks_in_all = 0;
  for (const std::uint32_t b : batched) chunks_in_all += chunk_count(texts[b].size());
  jobs.reserve(chunks_in_all);
  std::vector<std::uint32_t> first_chunk(batched.size());
  for (std::size_t b = 0; b < batched.size(); ++b) {
    const std::string_view text = texts[batched[b]];
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    first_chunk[b] = static_cast<std::uint32_t>(jobs.size());
    const std::size_t chunks = chunk_count(text.size());
    for (std::size_t c = 0; c < chunks; ++c) {
      const std::size_t len = std::min(kChunkLen, text.size() - c * kChunkLen);
      const std::size_t lead = len == 0 ? 0 : (len - 1) / kBlockLen;
      jobs.push_back({data + c * kChunkLen, static_cast<std::uint32_t>(jobs.size()), static_cast<std::uint8_t>(c),
                      static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(len - lead * kBlockLen),
                      chunks == 1});
    }
  }

  // Chunks of one counter, longest lead first: each call of the many-inputs
  // compression takes as many neighbours as there are lanes and runs them
  // all through the shortest lead among them; the few blocks the others have
  // beyond it follow one at a time.
  constexpr std::size_t kOrders = kMaxChunks * kBlocksPerChunk;
  const auto order_of = [](const ChunkJob& job) { return job.counter * kBlocksPerChunk + (kBlocksPerChunk - 1 - job.lead); };
  std::array<std::uint32_t, kOrders + 1> starts{};
  for (const ChunkJob& job : jobs) ++starts[order_of(job) + 1];
  for (std::size_t o = 0; o < kOrders; ++o) starts[o + 1] += starts[o];
  std::vector<std::uint32_t> sorted(jobs.size());
  for (std::uint32_t j = 0; j < jobs.size(); ++j) sorted[starts[order_of(jobs[j])]++] = j;

  std::vector<Cv> values(jobs.size());
  const std::size_t lanes = std::clamp<std::size_t>(nolvex_blake3_lanes(), 1, kMaxLanes);
  std::array<const std::uint8_t*, kMaxLanes> inputs;
  std::array<std::uint8_t, kMaxLanes * 32> lane_out;
  for (std::size_t at = 0; at < sorted.size();) {
    const std::uint8_t counter = jobs[sorted[at]].counter;
    std::size_t count = 0;
    const bool leads = jobs[sorted[at]].lead > 0;
    while (at + count < sorted.size() && count < lanes && jobs[sorted[at + count]].counter == counter &&
           (jobs[sorted[at + count]].lead > 0) == leads) {
      ++count;
    }
    const std::size_t shared = jobs[sorted[at + count - 1]].lead;
    // Whole chunks that a longer text leads with are closed in the same
    // call: their final block is a whole one too.
    bool whole = true;
    for (std::size_t i = 0; i < count; ++i) {
      const ChunkJob& job = jobs[sorted[at + i]];
      whole = whole && job.lead == shared && job.tail == kBlockLen && !job.root;
    }
    whole = whole && shared == kBlocksPerChunk - 1;
    if (shared > 0) {
      for (std::size_t i = 0; i < count; ++i) inputs[i] = jobs[sorted[at + i]].data;
      nolvex_blake3_runs(inputs.data(), count, shared + (whole ? 1 : 0), counter, NOLVEX_BLAKE3_CHUNK_START,
                         whole ? NOLVEX_BLAKE3_CHUNK_END : 0, lane_out.data());
    }
    for (std::size_t i = 0; i < count; ++i) {
      const ChunkJob& job = jobs[sorted[at + i]];
      Cv cv = shared > 0 ? load_cv(lane_out.data() + 32 * i) : iv();
      if (whole) {
        values[job.chunk] = cv;
        continue;
      }
      for (std::size_t block = shared; block < job.lead; ++block) {
        const auto flags = static_cast<std::uint8_t>(block == 0 ? NOLVEX_BLAKE3_CHUNK_START : 0);
        nolvex_blake3_block(cv.data(), job.data + block * kBlockLen, kBlockLen, counter, flags);
      }
      std::array<std::uint8_t, kBlockLen> last{};
      if (job.tail > 0) std::memcpy(last.data(), job.data + std::size_t{job.lead} * kBlockLen, job.tail);
      const auto flags = static_cast<std::uint8_t>(NOLVEX_BLAKE3_CHUNK_END | (job.lead == 0 ? NOLVEX_BLAKE3_CHUNK_START : 0) |
                                                   (job.root ? NOLVEX_BLAKE3_ROOT : 0));
      nolvex_blake3_block(cv.data(), last.data(), job.tail, counter, flags);
      values[job.chunk] = cv;
    }
    at += count;
  }

  // The roots of two-chunk texts, the most common tree, are one block each
  // under the same flags: they share the lanes as well.
  std::vector<std::uint8_t> pairs;
  std::vector<std::uint32_t> paired;
  for (std::size_t b = 0; b < batched.size(); ++b) {
    const std::size_t chunks = chunk_count(texts[batched[b]].size());
    const Cv* cvs = values.data() + first_chunk[b];
    if (chunks == 2) {
      pairs.resize(pairs.size() + kBlockLen);
      store_cv(cvs[0], pairs.data() + pairs.size() - kBlockLen);
      store_cv(cvs[1], pairs.data() + pairs.size() - kBlockLen / 2);
      paired.push_back(batched[b]);
      continue;
    }
    store_cv(chunks == 1 ? cvs[0] : subtree(cvs, chunks, true), out[batched[b]].data());
  }
  constexpr auto kRootParent = static_cast<std::uint8_t>(NOLVEX_BLAKE3_PARENT | NOLVEX_BLAKE3_ROOT);
  for (std::size_t at = 0; at < paired.size(); at += lanes) {
    const std::size_t count = std::min(lanes, paired.size() - at);
    for (std::size_t i = 0; i < count; ++i) inputs[i] = pairs.data() + (at + i) * kBlockLen;
    nolvex_blake3_runs(inputs.data(), count, 1, 0, kRootParent, kRootParent, lane_out.data());
    for (std::size_t i = 0; i < count; ++i) std::memcpy(out[paired[at + i]].data(), lane_out.data() + 32 * i, 32);
  }
}

#endif

}  // namespace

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
