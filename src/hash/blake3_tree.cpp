#include "hash/blake3_tree.hpp"

#include <blake3.h>

#include <bit>
#include <cstring>

#include "hash/content_hash.hpp"
#include "support/parallel.hpp"

#ifdef NOLVEX_BLAKE3_PARTS
#include "hash/blake3_shim/blake3_parts.h"
#endif

namespace nolvex::hash {
namespace {

using Cv = std::array<std::uint8_t, BLAKE3_OUT_LEN>;

constexpr std::uint64_t kChunksPerPiece = Blake3Tree::kPieceBytes / BLAKE3_CHUNK_LEN;
static_assert(std::has_single_bit(kChunksPerPiece) && kChunksPerPiece >= 2,
              "a piece must be a whole subtree of at least two chunks");
static_assert(64 - std::countr_zero(Blake3Tree::kPieceBytes) <= BLAKE3_MAX_DEPTH,
              "the joined pieces of any text fit the hasher's stack");

Cv store_le(const std::uint32_t* words) {
  Cv out;
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t k = 0; k < 4; ++k) out[4 * i + k] = static_cast<std::uint8_t>(words[i] >> (8 * k));
  }
  return out;
}

#ifdef NOLVEX_BLAKE3_PARTS

// The chaining value of a parent node (never the root) from its children's,
// by the library's own block compression.
Cv parent_cv(const std::uint8_t* left, const std::uint8_t* right) {
  std::uint8_t block[BLAKE3_BLOCK_LEN];
  std::memcpy(block, left, BLAKE3_OUT_LEN);
  std::memcpy(block + BLAKE3_OUT_LEN, right, BLAKE3_OUT_LEN);
  std::uint32_t cv[8];
  nolvex_blake3_iv(cv);
  nolvex_blake3_block(cv, block, BLAKE3_BLOCK_LEN, 0, NOLVEX_BLAKE3_PARENT);
  return store_le(cv);
}

#else

constexpr std::uint32_t kIv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                  0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
constexpr std::uint8_t kParentFlag = 1 << 2;
constexpr std::size_t kMsgPermutation[16] = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};

std::uint32_t load_le(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void g(std::uint32_t* v, int a, int b, int c, int d, std::uint32_t x, std::uint32_t y) {
  v[a] = v[a] + v[b] + x;
  v[d] = std::rotr(v[d] ^ v[a], 16);
  v[c] = v[c] + v[d];
  v[b] = std::rotr(v[b] ^ v[c], 12);
  v[a] = v[a] + v[b] + y;
  v[d] = std::rotr(v[d] ^ v[a], 8);
  v[c] = v[c] + v[d];
  v[b] = std::rotr(v[b] ^ v[c], 7);
}

// The chaining value of a parent node (never the root) from its children's.
// A system build of the library keeps its block compression to itself; it
// is needed only once per piece and per join, so the plain form serves.
Cv parent_cv(const std::uint8_t* left, const std::uint8_t* right) {
  std::uint32_t m[16];
  for (int i = 0; i < 8; ++i) {
    m[i] = load_le(left + 4 * i);
    m[8 + i] = load_le(right + 4 * i);
  }
  std::uint32_t v[16] = {kIv[0], kIv[1], kIv[2], kIv[3], kIv[4], kIv[5], kIv[6], kIv[7],
                         kIv[0], kIv[1], kIv[2], kIv[3], 0,      0,      BLAKE3_BLOCK_LEN, kParentFlag};
  for (int round = 0; round < 7; ++round) {
    g(v, 0, 4, 8, 12, m[0], m[1]);
    g(v, 1, 5, 9, 13, m[2], m[3]);
    g(v, 2, 6, 10, 14, m[4], m[5]);
    g(v, 3, 7, 11, 15, m[6], m[7]);
    g(v, 0, 5, 10, 15, m[8], m[9]);
    g(v, 1, 6, 11, 12, m[10], m[11]);
    g(v, 2, 7, 8, 13, m[12], m[13]);
    g(v, 3, 4, 9, 14, m[14], m[15]);
    std::uint32_t permuted[16];
    for (int i = 0; i < 16; ++i) permuted[i] = m[kMsgPermutation[i]];
    std::memcpy(m, permuted, sizeof m);
  }
  std::uint32_t words[8];
  for (int i = 0; i < 8; ++i) words[i] = v[i] ^ v[i + 8];
  return store_le(words);
}

#endif

}  // namespace

Blake3Tree::Blake3Tree(std::string_view text) : text_(text) {
  // At least one byte is left after the pieces, so the library's own hasher
  // always finishes the digest and makes the root.
  if (!text.empty()) piece_cvs_.resize((text.size() - 1) / kPieceBytes);
}

void Blake3Tree::hash_piece(std::size_t i) {
  // The library hashes a piece as any aligned stretch of a longer input when
  // its hasher is told where the piece starts. Its state is read and set
  // through the fields its header declares; a state unlike the expected one
  // sends the whole digest back to one thread.
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  hasher.chunk.chunk_counter = i * kChunksPerPiece;
  blake3_hasher_update(&hasher, text_.data() + i * kPieceBytes, kPieceBytes);
  // A whole subtree leaves its two halves unjoined, since it might be the root.
  if (hasher.cv_stack_len != 2 || hasher.chunk.chunk_counter != (i + 1) * kChunksPerPiece ||
      hasher.chunk.buf_len != 0 || hasher.chunk.blocks_compressed != 0) {
    pieces_usable_.store(false, std::memory_order_relaxed);
    return;
  }
  piece_cvs_[i] = parent_cv(hasher.cv_stack, hasher.cv_stack + BLAKE3_OUT_LEN);
}

std::array<std::uint8_t, 32> Blake3Tree::digest() const {
  if (!joins_pieces()) return blake3_digest(text_);
  const std::size_t n = pieces();
  // The pieces joined as the library's hasher holds them after that many
  // bytes with more to come: one subtree per set bit of the piece count,
  // largest first, every pair of equal halves joined.
  std::vector<Cv> stack;
  for (std::size_t i = 0; i < n; ++i) {
    Cv cv = piece_cvs_[i];
    for (std::size_t done = i + 1; done % 2 == 0; done /= 2) {
      cv = parent_cv(stack.back().data(), cv.data());
      stack.pop_back();
    }
    stack.push_back(cv);
  }
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  for (std::size_t k = 0; k < stack.size(); ++k) {
    std::memcpy(hasher.cv_stack + k * BLAKE3_OUT_LEN, stack[k].data(), BLAKE3_OUT_LEN);
  }
  hasher.cv_stack_len = static_cast<std::uint8_t>(stack.size());
  hasher.chunk.chunk_counter = n * kChunksPerPiece;
  const std::size_t covered = n * kPieceBytes;
  blake3_hasher_update(&hasher, text_.data() + covered, text_.size() - covered);
  Cv out;
  blake3_hasher_finalize(&hasher, out.data(), out.size());
  return out;
}

std::string blake3_hex_parallel(std::string_view text, std::size_t length, unsigned threads) {
  if (text.size() < Blake3Tree::kMinParallel || threads <= 1) return digest_hex(blake3_digest(text), length);
  Blake3Tree tree(text);
  support::run_in_parallel(tree.pieces(), threads, [&](std::size_t i) { tree.hash_piece(i); });
  return digest_hex(tree.digest(), length);
}

}  // namespace nolvex::hash
