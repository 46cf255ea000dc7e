#include "engines/compression/text_crusher/shingle_set.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using nolvex::compression::Shingle;
using nolvex::compression::ShingleKey;
using nolvex::compression::ShingleSet;

Shingle shingle(std::vector<std::uint32_t> ids) {
  Shingle s;
  s.len = static_cast<std::uint32_t>(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) s.ids[k] = ids[k];
  return s;
}

// Shingles that differ only in length, or only in which place holds an id,
// must stay apart however the set stores them: in the table of bits (three
// ids below 2^dense_bits) or in the hash table, narrow or wide.
const std::vector<Shingle> kLookAlikes = {
    shingle({0}),          shingle({0, 0}),       shingle({0, 0, 0}),   shingle({1}),         shingle({1, 0}),
    shingle({0, 1}),       shingle({1, 0, 0}),    shingle({0, 1, 0}),   shingle({0, 0, 1}),   shingle({7, 7, 7}),
    shingle({255, 255, 255}), shingle({256, 0, 0}), shingle({0, 256, 0}), shingle({0, 0, 256}), shingle({8, 0, 0}),
    shingle({0, 8, 0}),    shingle({0, 0, 8}),    shingle({0, 255}),    shingle({255}),
};

// The bits of ids the table of bits takes: the crusher's, a few (so that
// ids of one shingle fall on both sides), and one.
constexpr std::array<unsigned, 3> kDenseBits = {ShingleSet::kDenseBits, 3, 1};

// Keys are made for the set as it is at the time, as the crusher makes them.
std::vector<ShingleKey> keys(const ShingleSet& set, const std::vector<Shingle>& shingles) {
  std::vector<ShingleKey> out;
  for (const Shingle& s : shingles) out.push_back(set.key_of(s));
  return out;
}

void expect_only_first(const ShingleSet& set, std::size_t inserted) {
  for (std::size_t k = 0; k < kLookAlikes.size(); ++k) {
    EXPECT_EQ(set.contains(kLookAlikes[k]), k < inserted) << k;
  }
}

TEST(ShingleSet, LookAlikesStayApartNarrowAndWide) {
  for (const auto& [wide, dense_bits] : {std::pair{false, 8U}, {true, 8U}, {false, 3U}, {true, 3U}, {false, 1U}}) {
    SCOPED_TRACE(dense_bits);
    ShingleSet set(ShingleSet::kNarrowLimit, dense_bits);
    if (wide) set.admit_ids(std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(set.wide(), wide);
    for (std::size_t k = 0; k < kLookAlikes.size(); ++k) {
      expect_only_first(set, k);
      set.insert(kLookAlikes[k]);
      set.insert(kLookAlikes[k]);  // a second insert changes nothing
      EXPECT_EQ(set.size(), k + 1);
    }
    expect_only_first(set, kLookAlikes.size());
    EXPECT_EQ(set.count_present(keys(set, kLookAlikes)), kLookAlikes.size());
  }
}

TEST(ShingleSet, GrowsAndWidensWithoutLosingAnything) {
  // A narrow limit of 50 makes the set widen part way through, after
  // growing several times.
  for (const unsigned dense_bits : kDenseBits) {
    SCOPED_TRACE(dense_bits);
    ShingleSet set(50, dense_bits);
    std::vector<Shingle> in;
    for (std::uint32_t a = 0; a < 40; ++a) {
      for (std::uint32_t b = 0; b < 40; ++b) in.push_back(shingle({a, b, (a + b) % 40}));
    }
    set.admit_ids(39);
    set.insert_all(keys(set, in));
    set.reserve(100000);  // room foreseen, narrow and (below) wide, moves nothing out
    EXPECT_EQ(set.count_present(keys(set, in)), in.size());
    EXPECT_FALSE(set.wide());
    set.admit_ids(50);
    EXPECT_FALSE(set.wide());
    set.admit_ids(51);
    ASSERT_TRUE(set.wide());
    const std::uint32_t big = std::numeric_limits<std::uint32_t>::max();
    const std::vector<Shingle> more = {shingle({big}), shingle({big, big}), shingle({big, 0, big}), shingle({51, 0, 0})};
    set.insert_all(keys(set, more));
    set.reserve(100000);
    EXPECT_EQ(set.size(), in.size() + more.size());
    EXPECT_EQ(set.count_present(keys(set, in)), in.size());
    EXPECT_EQ(set.count_present(keys(set, more)), more.size());
    const std::vector<Shingle> absent = {shingle({40, 0, 40}), shingle({0, 40, 40}), shingle({0, 0}), shingle({big, 0}),
                                         shingle({big - 1})};
    EXPECT_EQ(set.count_present(keys(set, absent)), 0u);
  }
}

TEST(ShingleSet, ProbedInsertsAgreeWithAPlainSet) {
  // Units of distinct shingles drawn from a small pool, so that many are
  // present already and, in a set that starts small, the slots left for
  // absent ones collide along one run and with each other; the set grows
  // inside probe, and widens once part way.
  std::mt19937 rng(85);
  for (const auto& [widen, dense_bits] : {std::pair{false, 8U}, {true, 8U}, {false, 3U}, {true, 3U}}) {
    SCOPED_TRACE(dense_bits);
    ShingleSet set(widen ? 30 : ShingleSet::kNarrowLimit, dense_bits);
    std::set<std::vector<std::uint32_t>> plain;
    std::vector<std::size_t> slots;
    for (int unit = 0; unit < 400; ++unit) {
      if (unit == 200) set.admit_ids(40);
      std::set<std::vector<std::uint32_t>> drawn;
      const std::size_t want = 1 + rng() % 24;
      while (drawn.size() < want) {
        std::vector<std::uint32_t> ids(1 + rng() % 3);
        for (std::uint32_t& id : ids) id = static_cast<std::uint32_t>(rng() % (unit < 200 ? 12 : 40));
        drawn.insert(ids);
      }
      std::vector<Shingle> shingles;
      std::size_t expected = 0;
      for (const std::vector<std::uint32_t>& ids : drawn) {
        shingles.push_back(shingle(ids));
        expected += plain.contains(ids) ? 1 : 0;
      }
      const std::vector<ShingleKey> made = keys(set, shingles);
      std::vector<std::uint32_t> places;
      for (const ShingleKey& key : made) places.push_back(set.place_of(key));
      ASSERT_EQ(set.probe(made, places, slots), expected) << unit;
      if (rng() % 4 == 0) continue;  // judged a repeat: nothing goes in
      set.insert_probed(made, slots);
      plain.insert(drawn.begin(), drawn.end());
      ASSERT_EQ(set.size(), plain.size()) << unit;
      ASSERT_EQ(set.count_present(made), made.size()) << unit;
    }
    EXPECT_EQ(set.wide(), widen);
  }
}

}  // namespace
