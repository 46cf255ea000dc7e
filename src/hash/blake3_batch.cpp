#include "hash/blake3_batch.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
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

// Chaining values and message words are little-endian, which is this machine's order:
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

// What the many-inputs calls left of a chunk: its lead from block `next`
// on, and its final block, from the chaining value so far.
struct Rest {
  Cv cv;
  const ChunkJob* job;
  std::uint8_t next;
};

// The blocks the many-inputs compression cannot take (each chunk's final
// block, of its own length and flags, and the lead blocks a longer chunk has
// beyond its neighbours') are compressed side by side, each lane with its own
// chaining value, block, length, counter and flags. The vectors are the
// compiler's: on a unit without as many lanes it splits them.
template <std::size_t N>
struct LaneVector;
template <>
struct LaneVector<4> {
  using type = std::uint32_t __attribute__((vector_size(16)));
};
template <>
struct LaneVector<8> {
  using type = std::uint32_t __attribute__((vector_size(32)));
};
template <>
struct LaneVector<16> {
  using type = std::uint32_t __attribute__((vector_size(64)));
};
template <std::size_t N>
using Lanes = typename LaneVector<N>::type;

// One lane per chunk, word by word.
template <std::size_t N>
struct SideBlocks {
  Lanes<N> cv[8];
  Lanes<N> words[16];
  Lanes<N> counter, len, flags;
};

// The message word each step of each round takes.
constexpr std::array<std::array<std::uint8_t, 16>, 7> kSchedule = [] {
  constexpr std::array<std::uint8_t, 16> kPermutation = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};
  std::array<std::array<std::uint8_t, 16>, 7> s{};
  for (std::uint8_t i = 0; i < 16; ++i) s[0][i] = i;
  for (std::size_t r = 1; r < 7; ++r) {
    for (std::size_t i = 0; i < 16; ++i) s[r][i] = s[r - 1][kPermutation[i]];
  }
  return s;
}();

// Vectors pass by reference: by value they would take another ABI on
// units without them.
template <class V>
[[gnu::always_inline]] inline void mix(V& a, V& b, V& c, V& d, const V& x, const V& y) {
  a += b + x;
  d ^= a;
  d = (d >> 16) | (d << 16);
  c += d;
  b ^= c;
  b = (b >> 12) | (b << 20);
  a += b + y;
  d ^= a;
  d = (d >> 8) | (d << 24);
  c += d;
  b ^= c;
  b = (b >> 7) | (b << 25);
}

template <std::size_t N>
[[gnu::always_inline]] inline void compress_side_lanes(SideBlocks<N>& s) {
  std::array<std::uint32_t, 8> key;
  nolvex_blake3_iv(key.data());
  Lanes<N> v[16];
  for (std::size_t i = 0; i < 8; ++i) v[i] = s.cv[i];
  for (std::size_t i = 0; i < 4; ++i) v[8 + i] = Lanes<N>{} + key[i];
  v[12] = s.counter;
  v[13] = Lanes<N>{};
  v[14] = s.len;
  v[15] = s.flags;
  const Lanes<N>* m = s.words;
  for (const auto& r : kSchedule) {
    mix(v[0], v[4], v[8], v[12], m[r[0]], m[r[1]]);
    mix(v[1], v[5], v[9], v[13], m[r[2]], m[r[3]]);
    mix(v[2], v[6], v[10], v[14], m[r[4]], m[r[5]]);
    mix(v[3], v[7], v[11], v[15], m[r[6]], m[r[7]]);
    mix(v[0], v[5], v[10], v[15], m[r[8]], m[r[9]]);
    mix(v[1], v[6], v[11], v[12], m[r[10]], m[r[11]]);
    mix(v[2], v[7], v[8], v[13], m[r[12]], m[r[13]]);
    mix(v[3], v[4], v[9], v[14], m[r[14]], m[r[15]]);
  }
  for (std::size_t i = 0; i < 8; ++i) s.cv[i] = v[i] ^ v[i + 8];
}

// Sixteen lanes where the library's many-inputs compression runs sixteen
// (its AVX-512 unit, which has a rotate and registers for all the state),
// eight where it runs eight.
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx512f,avx512vl")]] void compress_side(SideBlocks<16>& s) { compress_side_lanes(s); }
[[gnu::target("avx2")]] void compress_side(SideBlocks<8>& s) { compress_side_lanes(s); }
#else
void compress_side(SideBlocks<16>& s) { compress_side_lanes(s); }
void compress_side(SideBlocks<8>& s) { compress_side_lanes(s); }
#endif
void compress_side(SideBlocks<4>& s) { compress_side_lanes(s); }

// A final block of `len` bytes, zero-padded. Eight bytes a step: a copy of
// variable length starts a string instruction, which costs more at these sizes.
void pad_block(const std::uint8_t* block, std::size_t len, std::array<std::uint8_t, kBlockLen>& out) {
  out.fill(0);
  std::size_t at = 0;
  for (; at + 8 <= len; at += 8) std::memcpy(out.data() + at, block + at, 8);
  for (; at < len; ++at) out[at] = block[at];
}

// Runs every rest to its chunk's chaining value, N at a time; a lane whose
// chunk is done takes the next rest.
template <std::size_t N>
void finish_rests(std::span<const Rest> rests, std::vector<Cv>& values) {
  SideBlocks<N> s{};
  std::array<const Rest*, N> in{};
  std::array<std::uint8_t, N> next{};
  std::size_t taken = 0;
  const auto take = [&](std::size_t lane) {
    in[lane] = taken < rests.size() ? &rests[taken++] : nullptr;
    if (in[lane] == nullptr) return;
    next[lane] = in[lane]->next;
    for (std::size_t w = 0; w < 8; ++w) s.cv[w][lane] = in[lane]->cv[w];
  };
  for (std::size_t lane = 0; lane < N; ++lane) take(lane);
  while (in[0] != nullptr) {
    for (std::size_t lane = 0; lane < N; ++lane) {
      const Rest* r = in[lane];
      if (r == nullptr) continue;
      const ChunkJob& job = *r->job;
      const std::uint8_t* block = job.data + std::size_t{next[lane]} * kBlockLen;
      std::uint32_t flags = next[lane] == 0 ? NOLVEX_BLAKE3_CHUNK_START : 0;
      std::uint32_t len = kBlockLen;
      std::array<std::uint8_t, kBlockLen> last;
      if (next[lane] == job.lead && job.tail != kBlockLen) {
        pad_block(block, job.tail, last);
        block = last.data();
      }
      if (next[lane] == job.lead) {
        len = job.tail;
        flags |= NOLVEX_BLAKE3_CHUNK_END | (job.root ? NOLVEX_BLAKE3_ROOT : 0);
      }
      for (std::size_t w = 0; w < 16; ++w) {
        std::uint32_t word;
        std::memcpy(&word, block + 4 * w, sizeof word);
        s.words[w][lane] = word;
      }
      s.counter[lane] = job.counter;
      s.len[lane] = len;
      s.flags[lane] = flags;
    }
    compress_side(s);
    // Lanes stay filled from the first: a finished one is refilled, or
    // the last lanes that still run move down.
    std::size_t kept = 0;
    for (std::size_t lane = 0; lane < N; ++lane) {
      const Rest* r = in[lane];
      if (r == nullptr) continue;
      if (next[lane] == r->job->lead) {
        Cv& cv = values[r->job->chunk];
        for (std::size_t w = 0; w < 8; ++w) cv[w] = s.cv[w][lane];
        take(lane);
      } else {
        ++next[lane];
      }
      if (in[lane] == nullptr) continue;
      if (kept != lane) {
        in[kept] = in[lane];
        next[kept] = next[lane];
        for (std::size_t w = 0; w < 8; ++w) s.cv[w][kept] = s.cv[w][lane];
        in[lane] = nullptr;
      }
      ++kept;
    }
  }
}

void finish_rests(std::span<const Rest> rests, std::size_t side_lanes, std::vector<Cv>& values) {
  if (side_lanes >= 16) {
    finish_rests<16>(rests, values);
  } else if (side_lanes >= 8) {
    finish_rests<8>(rests, values);
  } else {
    finish_rests<4>(rests, values);
  }
}

void digest_together(std::span<const std::string_view> texts, std::span<const std::uint32_t> batched,
                     std::span<Digest> out, std::size_t side_lanes) {
  std::vector<ChunkJob> jobs;
  std::size_t chunks_in_all = 0;
  std::size_t two_chunk_texts = 0;
  for (const std::uint32_t b : batched) {
    const std::size_t chunks = chunk_count(texts[b].size());
    chunks_in_all += chunks;
    two_chunk_texts += chunks == 2 ? 1 : 0;
  }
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
  // all through the shortest lead among them; the rest of each follows
  // side by side with the rests of others.
  constexpr std::size_t kOrders = kMaxChunks * kBlocksPerChunk;
  const auto order_of = [](const ChunkJob& job) { return job.counter * kBlocksPerChunk + (kBlocksPerChunk - 1 - job.lead); };
  std::array<std::uint32_t, kOrders + 1> starts{};
  for (const ChunkJob& job : jobs) ++starts[order_of(job) + 1];
  for (std::size_t o = 0; o < kOrders; ++o) starts[o + 1] += starts[o];
  std::vector<std::uint32_t> sorted(jobs.size());
  for (std::uint32_t j = 0; j < jobs.size(); ++j) sorted[starts[order_of(jobs[j])]++] = j;

  std::vector<Cv> values(jobs.size());
  std::vector<Rest> rests;
  rests.reserve(jobs.size());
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
      const Cv cv = shared > 0 ? load_cv(lane_out.data() + 32 * i) : iv();
      if (whole) {
        values[job.chunk] = cv;
      } else {
        rests.push_back({cv, &job, static_cast<std::uint8_t>(shared)});
      }
    }
    at += count;
  }
  finish_rests(rests, std::min(side_lanes, lanes), values);

  // The roots of two-chunk texts, the most common tree, are one block each
  // under the same flags: they share the lanes as well.
  std::vector<std::uint8_t> pairs;
  std::vector<std::uint32_t> paired;
  pairs.reserve(two_chunk_texts * kBlockLen);
  paired.reserve(two_chunk_texts);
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

void blake3_digests_side_by(std::span<const std::string_view> texts, std::span<Digest> out,
                            std::size_t side_lanes) {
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
  digest_together(texts, batched, out, side_lanes);
#else
  (void)side_lanes;
  for (std::size_t i = 0; i < texts.size(); ++i) digest_alone(texts[i], out[i]);
#endif
}

void blake3_digests(std::span<const std::string_view> texts, std::span<Digest> out) {
  blake3_digests_side_by(texts, out, kMaxSideLanes);
}

}  // namespace nolvex::hash
