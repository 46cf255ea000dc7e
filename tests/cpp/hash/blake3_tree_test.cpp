#include "hash/blake3_tree.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hash/content_hash.hpp"

namespace {

using nolvex::hash::blake3_hex;
using nolvex::hash::blake3_hex_parallel;
using nolvex::hash::Blake3Tree;

constexpr std::size_t kChunk = 1024;
constexpr std::size_t kPiece = Blake3Tree::kPieceBytes;

// Bytes that differ from chunk to chunk, so a piece hashed at the wrong place
// or joined in the wrong order cannot give the right digest.
const std::string& noise() {
  static const std::string text = [] {
    std::string t(70 * kPiece, '\0');
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (char& c : t) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = static_cast<char>(x >> 56);
    }
    return t;
  }();
  return text;
}

// Lengths on each side of a chunk's and a piece's end, for piece counts whose
// joins leave one to six subtrees on the stack, and around the shortest text
// that blake3_hex_parallel hashes in pieces.
std::vector<std::size_t> boundary_lengths() {
  std::vector<std::size_t> lengths;
  for (std::size_t pieces : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 16u, 17u, 63u, 64u, 65u}) {
    for (long delta : {-1025L, -1024L, -1023L, -1L, 0L, 1L, 1023L, 1024L, 1025L}) {
      lengths.push_back(static_cast<std::size_t>(static_cast<long>(pieces * kPiece) + delta));
    }
  }
  for (std::size_t n : {Blake3Tree::kMinParallel - 1, Blake3Tree::kMinParallel, Blake3Tree::kMinParallel + 1}) {
    lengths.push_back(n);
  }
  return lengths;
}

// Every piece hashed on this thread, then joined.
std::string joined_hex(std::string_view text) {
  Blake3Tree tree(text);
  for (std::size_t i = 0; i < tree.pieces(); ++i) tree.hash_piece(i);
  return nolvex::hash::digest_hex(tree.digest(), 64);
}

TEST(Blake3Tree, MatchesOneThreadAroundChunkAndPieceBoundaries) {
  for (std::size_t n : boundary_lengths()) {
    const std::string_view text(noise().data(), n);
    const std::string expected = blake3_hex(text);
    EXPECT_EQ(joined_hex(text), expected) << n;
    EXPECT_EQ(blake3_hex_parallel(text, 64, 4), expected) << n;
  }
}

TEST(Blake3Tree, TextsOfOnePieceAreHashedWhole) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, kChunk - 1, kChunk, kChunk + 1, 2 * kChunk, kPiece}) {
    const std::string_view text(noise().data(), n);
    EXPECT_EQ(Blake3Tree(text).pieces(), 0u) << n;
    EXPECT_EQ(joined_hex(text), blake3_hex(text)) << n;
  }
  EXPECT_EQ(Blake3Tree(std::string_view(noise().data(), kPiece + 1)).pieces(), 1u);
  EXPECT_EQ(blake3_hex_parallel("", 64, 4), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

// Pieces may be hashed in any order and on any thread; the digest is the same.
TEST(Blake3Tree, PieceOrderAndThreadCountDoNotMatter) {
  const std::string_view text(noise().data(), 37 * kPiece + 333);
  const std::string expected = blake3_hex(text);
  Blake3Tree backwards(text);
  ASSERT_EQ(backwards.pieces(), 37u);
  for (std::size_t i = backwards.pieces(); i-- > 0;) backwards.hash_piece(i);
  EXPECT_TRUE(backwards.joins_pieces());  // not a fallback to one thread
  EXPECT_EQ(nolvex::hash::digest_hex(backwards.digest(), 64), expected);
  for (unsigned threads : {1u, 2u, 3u, 8u}) EXPECT_EQ(blake3_hex_parallel(text, 64, threads), expected) << threads;
}

TEST(Blake3Tree, CutsArePrefixes) {
  const std::string_view text(noise().data(), 5 * kPiece + 7);
  const std::string full = blake3_hex(text);
  for (std::size_t n : {0u, 12u, 16u, 24u, 64u, 100u}) {
    EXPECT_EQ(blake3_hex_parallel(text, n, 4), full.substr(0, n)) << n;
  }
}

}  // namespace
