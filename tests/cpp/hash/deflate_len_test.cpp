/*
 * Tests deflate_len, the byte size of a zlib stream for a text, and the streaming DeflateLength,
 * whose feed calls followed by finish must give the same size as one call on the whole text.
 */
#include "hash/deflate_len.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

using nolvex::hash::deflate_len;
using nolvex::hash::DeflateLength;

std::string random_bytes(std::size_t n) {
  // The fixed seed gives the same bytes on every run, so the size bounds below hold from run to
  // run.
  std::mt19937 gen(42);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

TEST(DeflateLen, EmptyTextIsHeaderEmptyBlockAndTrailer) {
  // 2-byte header, a 2-byte final empty block, 4-byte Adler-32.
  EXPECT_EQ(deflate_len(""), 8u);
}

TEST(DeflateLen, RepetitionCompresses) {
  const std::string repeated(100000, 'a');
  EXPECT_LT(deflate_len(repeated), 1000u);
  const std::string noise = random_bytes(100000);
  // Incompressible input may grow, but never past zlib's bound.
  EXPECT_GT(deflate_len(noise), 99000u);
  EXPECT_LE(deflate_len(noise), compressBound(static_cast<uLong>(noise.size())));
}

TEST(DeflateLen, PiecesGiveTheSameLengthAsTheWhole) {
  const std::string noise = random_bytes(70000);
  const std::string text = std::string(5000, 'x') + noise + "tail";
  DeflateLength d;
  // Cuts at uneven places, with one empty feed among them, must not change the total.
  d.feed(text.substr(0, 1));
  d.feed("");
  d.feed(text.substr(1, 40000));
  d.feed(text.substr(40001));
  EXPECT_EQ(d.finish(), deflate_len(text));
}

}  // namespace
