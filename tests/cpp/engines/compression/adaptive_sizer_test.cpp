#include "engines/compression/adaptive_sizer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using nolvex::compression::adaptive_keep_count;
using nolvex::compression::adaptive_keep_count_joined;

const std::vector<std::string> kWords = {"alpha", "bravo",   "charlie", "delta",
                                         "echo",  "foxtrot", "golf",    "hotel",
                                         "india", "juliet",  "kilo",    "lima"};

std::uint64_t keep(const std::vector<std::string>& texts, std::uint64_t min_k,
                   std::optional<std::uint64_t> max_k) {
  return adaptive_keep_count(std::span<const std::string>(texts), min_k, max_k);
}

// Nine distinct words whose last one is padded with a run of one letter: the
// head compresses badly, the whole well, so the ratios differ by far more than
// the threshold once the join is long enough to be measured.
std::vector<std::string> words_with_padding(std::size_t joined_bytes) {
  std::vector<std::string> t(kWords.begin(), kWords.begin() + 9);
  std::size_t len = t.size() - 1;
  for (const auto& s : t) len += s.size();
  t.back() += std::string(joined_bytes - len, 'z');
  return t;
}

// Ten varied lines followed by many copies of one line.
std::vector<std::string> varied_head_repetitive_tail() {
  std::vector<std::string> t;
  for (std::size_t i = 0; i < 10; ++i) t.push_back(kWords[i] + " q" + std::to_string(i * 7919) + " " + kWords[11 - i]);
  for (int i = 0; i < 40; ++i) t.emplace_back("worker heartbeat ok, queue depth nominal, nothing to report");
  return t;
}

TEST(AdaptiveSizer, FewerThanNineItemsAreAllKept) {
  const std::vector<std::string> eight(kWords.begin(), kWords.begin() + 8);
  EXPECT_EQ(keep(eight, 10, 100), 8u);
  EXPECT_EQ(keep(eight, 3, 2), 8u);
  EXPECT_EQ(keep({}, 3, std::nullopt), 0u);
}

TEST(AdaptiveSizer, NearDuplicatesGiveTheMinimumWithinTheCap) {
  const std::vector<std::string> same(9, "2024-05-01 worker heartbeat ok");
  EXPECT_EQ(keep(same, 10, 100), 10u);
  EXPECT_EQ(keep(same, 3, 15), 3u);
  EXPECT_EQ(keep(same, 10, std::nullopt), 9u);  // the cap defaults to n
  EXPECT_EQ(keep(same, 10, 4), 4u);

  // Letter case and a repeated text do not make new kinds.
  const std::vector<std::string> cased = {"Alpha", "ALPHA", "alpha", "bravo", "BRAVO",
                                          "charlie", "Charlie", "alpha", "bravo", "charlie"};
  EXPECT_EQ(keep(cased, 5, 100), 5u);

  // All empty texts share one fingerprint.
  EXPECT_EQ(keep(std::vector<std::string>(12, ""), 5, 100), 5u);
}

TEST(AdaptiveSizer, FourKindsAreVaried) {
  std::vector<std::string> four = {"alpha", "bravo", "charlie", "delta"};
  for (int i = 0; i < 6; ++i) four.push_back(four[static_cast<std::size_t>(i % 4)]);
  // Varied, but the join is short: the minimum, even above the cap.
  EXPECT_EQ(keep(four, 5, 100), 5u);
  EXPECT_EQ(keep(four, 12, 100), 12u);
  EXPECT_EQ(keep(four, 20, 15), 20u);
}

TEST(AdaptiveSizer, JoinBelowTwoHundredBytesIsNotMeasured) {
  EXPECT_EQ(keep(words_with_padding(199), 5, 100), 5u);
  EXPECT_EQ(keep(words_with_padding(200), 5, 100), 6u);
}

TEST(AdaptiveSizer, RaiseWhenHeadAndWholeCompressDifferently) {
  const auto texts = varied_head_repetitive_tail();
  EXPECT_EQ(keep(texts, 10, 100), 12u);
  EXPECT_EQ(keep(texts, 10, 11), 11u);
  EXPECT_EQ(keep(texts, 3, 15), 3u);  // 3 x 1.2 falls short of 4

  // Lines of noise compress alike in the head and as a whole.
  std::mt19937 gen(7);
  std::vector<std::string> uniform;
  for (std::size_t i = 0; i < 50; ++i) {
    std::string line;
    for (int c = 0; c < 40; ++c) line.push_back(static_cast<char>('a' + gen() % 26));
    uniform.push_back(line);
  }
  EXPECT_EQ(keep(uniform, 10, 100), 10u);
}

TEST(AdaptiveSizer, ViewsAndStringsAgree) {
  const auto texts = varied_head_repetitive_tail();
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  EXPECT_EQ(adaptive_keep_count(std::span<const std::string_view>(views), 10, 100), keep(texts, 10, 100));
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? "\n" : "") + texts[i];
  for (std::uint64_t min_k : {0u, 3u, 10u, 20u}) {
    EXPECT_EQ(adaptive_keep_count_joined(views, joined, min_k, 100), keep(texts, min_k, 100)) << min_k;
  }
  const auto padded = words_with_padding(200);
  const std::vector<std::string_view> padded_views(padded.begin(), padded.end());
  std::string padded_joined;
  for (std::size_t i = 0; i < padded.size(); ++i) padded_joined += (i ? "\n" : "") + padded[i];
  EXPECT_EQ(adaptive_keep_count_joined(padded_views, padded_joined, 5, 100), 6u);
}

}  // namespace
