#include "hash/blake3_batch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "hash/content_hash.hpp"

namespace {

using nolvex::hash::blake3_digest;
using nolvex::hash::blake3_digests;
using nolvex::hash::Digest;

// The input of the published BLAKE3 test vectors: byte i is i mod 251.
std::string vector_input(std::size_t len) {
  std::string text(len, '\0');
  for (std::size_t i = 0; i < len; ++i) text[i] = static_cast<char>(i % 251);
  return text;
}

std::vector<Digest> together(const std::vector<std::string_view>& texts) {
  std::vector<Digest> out(texts.size());
  blake3_digests(texts, out);
  return out;
}

// The widths the leftover blocks can be compressed at; on a unit with fewer
// lanes the wider ones run narrower, and still must give the same digests.
constexpr std::size_t kSideWidths[] = {4, 8, 16};

std::vector<Digest> together_side_by(const std::vector<std::string_view>& texts, std::size_t side_lanes) {
  std::vector<Digest> out(texts.size());
  nolvex::hash::blake3_digests_side_by(texts, out, side_lanes);
  return out;
}

TEST(Blake3Batch, PublishedVectors) {
  const std::string one = vector_input(1), chunk = vector_input(1024);
  const auto digests = together({one, chunk, ""});
  const auto hex = [](const Digest& d) { return nolvex::hash::digest_hex(d, 64); };
  EXPECT_EQ(hex(digests[0]), "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213");
  EXPECT_EQ(hex(digests[1]), "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7");
  EXPECT_EQ(hex(digests[2]), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

// Every length across block, chunk and tree edges, and past the longest text
// hashed side by side, in one batch and in a shuffled order, so that runs of
// every block count and chunk counter share calls with runs of other texts.
TEST(Blake3Batch, EqualsTheOneInputHasherOnEveryLength) {
  std::mt19937_64 rng(7);
  std::vector<std::string> texts;
  for (std::size_t len = 0; len <= 4200; ++len) {
    std::string text(len, '\0');
    for (char& c : text) c = static_cast<char>(rng());
    texts.push_back(std::move(text));
  }
  for (const std::size_t len : {5000u, 8192u, 8193u, 70000u}) texts.push_back(vector_input(len));
  std::shuffle(texts.begin(), texts.end(), rng);
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  for (const std::size_t side : kSideWidths) {
    const auto digests = together_side_by(views, side);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      ASSERT_EQ(digests[i], blake3_digest(texts[i])) << "length " << texts[i].size() << " side lanes " << side;
    }
  }
}

// Many texts of one length fill the widest lanes and leave a remainder;
// equal texts and texts that are views into one buffer get equal digests.
TEST(Blake3Batch, FullLanesRemaindersAndSharedBuffers) {
  for (const std::size_t len : {0u, 1u, 63u, 64u, 65u, 1023u, 1024u, 1025u, 3000u}) {
    const std::string buffer = vector_input(len + 40);
    std::vector<std::string_view> views;
    for (std::size_t offset = 0; offset < 37; ++offset) views.push_back(std::string_view(buffer).substr(offset, len));
    views.push_back(views.front());
    for (const std::size_t side : kSideWidths) {
      const auto digests = together_side_by(views, side);
      for (std::size_t i = 0; i < views.size(); ++i) {
        ASSERT_EQ(digests[i], blake3_digest(views[i])) << "length " << len << " offset " << i << " side lanes " << side;
      }
      EXPECT_EQ(digests.front(), digests.back());
    }
  }
  EXPECT_TRUE(together({}).empty());
}

// Batches of every size up to three times the side-by-side lanes, of lengths
// at block and chunk edges in a rotating mix: the chunks' last blocks start
// with lanes partly filled, and lanes whose chunks end at different blocks
// are refilled and moved down while others still run.
TEST(Blake3Batch, SmallBatchesOfMixedLengths) {
  const std::size_t edges[] = {0, 1, 63, 64, 65, 127, 128, 129, 960, 1023, 1024, 1025, 1088, 2047, 2048, 2049,
                               3072, 3137, 4095, 4096};
  const std::string buffer = vector_input(4096 + 64);
  for (std::size_t count = 1; count <= 24; ++count) {
    for (std::size_t shift = 0; shift < std::size(edges); shift += 3) {
      std::vector<std::string_view> views;
      for (std::size_t i = 0; i < count; ++i) {
        views.push_back(std::string_view(buffer).substr(i % 7, edges[(shift + 5 * i) % std::size(edges)]));
      }
      const auto digests = together(views);
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(digests[i], blake3_digest(views[i])) << count << " texts, text " << i << " of length " << views[i].size();
      }
    }
  }
}

TEST(ContentHashes, EqualOneAtATimeCuts) {
  const std::vector<std::string> texts = {"", "abc", vector_input(300), vector_input(1500), vector_input(9000)};
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  for (const std::size_t cut : {12u, 16u, 64u}) {
    // The keys a table's stored cells get: digests taken together, then cut.
    std::vector<nolvex::hash::Digest> digests(views.size());
    nolvex::hash::blake3_digests(views, digests);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(nolvex::hash::digest_hex(digests[i], cut), nolvex::hash::content_hash(texts[i], cut));
    }
  }
}

}  // namespace
