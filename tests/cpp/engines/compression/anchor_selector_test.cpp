#include "engines/compression/anchor_selector.hpp"

#include <gtest/gtest.h>

#include "engines/compression/smart_crusher/json_fixture.hpp"

namespace {

using namespace nolvex::compression;
using nolvex::json::Value;
using Indices = std::vector<std::uint64_t>;

Value parse(std::string_view text) { return nolvex::testing::parse_fixture(text); }

// n distinct objects of one length {"i": 100 + i} (or `body` repeated).
Value rows(int n, const char* body = nullptr) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    out += (i ? "," : "") + (body ? std::string(body) : R"({"i":)" + std::to_string(100 + i) + "}");
  }
  return parse(out + "]");
}

TEST(AnchorSelector, CountsPerKeepAndMode) {
  struct Case {
    std::uint64_t keep;
    AnchorCounts cluster, time_series, smart_sample;
  } cases[] = {
      {1, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}},   {3, {1, 2, 0}, {1, 1, 1}, {1, 1, 1}},
      {4, {1, 3, 0}, {1, 1, 2}, {2, 1, 1}},   {6, {1, 4, 1}, {2, 2, 2}, {3, 2, 1}},
      {8, {1, 6, 1}, {3, 3, 2}, {4, 3, 1}},   {10, {1, 7, 2}, {4, 4, 2}, {5, 4, 1}},
      {12, {1, 9, 2}, {5, 5, 2}, {6, 4, 2}},
  };
  const AnchorConfig config;
  auto same = [](AnchorCounts a, AnchorCounts b) {
    return a.front == b.front && a.back == b.back && a.middle == b.middle;
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(same(anchor_counts(config, c.keep, AnchorMode::Cluster), c.cluster)) << c.keep;
    EXPECT_TRUE(same(anchor_counts(config, c.keep, AnchorMode::TimeSeries), c.time_series)) << c.keep;
    EXPECT_TRUE(same(anchor_counts(config, c.keep, AnchorMode::SmartSample), c.smart_sample)) << c.keep;
  }
}

TEST(AnchorSelector, Regions) {
  const AnchorConfig config;
  const Value twenty = rows(20);
  EXPECT_EQ(select_anchor_indices(config, {}, 3, AnchorMode::SmartSample), Indices{});
  EXPECT_EQ(select_anchor_indices(config, rows(3).as_array(), 3, AnchorMode::SmartSample), (Indices{0, 1, 2}));
  // Middle candidates 5, 10 and 14 score alike here: the first wins.
  EXPECT_EQ(select_anchor_indices(config, twenty.as_array(), 3, AnchorMode::SmartSample), (Indices{1, 5, 19}));
  EXPECT_EQ(select_anchor_indices(config, twenty.as_array(), 3, AnchorMode::Cluster), (Indices{1, 17, 18}));
  EXPECT_EQ(select_anchor_indices(config, twenty.as_array(), 3, AnchorMode::TimeSeries), (Indices{1, 5, 19}));

  // A row that stands out wins the middle.
  const Value odd = parse(R"([{"i":0},{"i":1},{"i":2},{"i":3},{"i":4},{"i":5},{"i":6},{"i":7},{"i":8},{"i":9},)"
                          R"({"i":10,"extra":"much longer than the others"},{"i":11},{"i":12},{"i":13},{"i":14},)"
                          R"({"i":15},{"i":16},{"i":17},{"i":18},{"i":19}])");
  EXPECT_EQ(select_anchor_indices(config, odd.as_array(), 3, AnchorMode::SmartSample), (Indices{1, 10, 19}));
}

TEST(AnchorSelector, DedupesObjectsOnly) {
  const AnchorConfig config;
  EXPECT_EQ(select_anchor_indices(config, rows(20, R"({"same":1})").as_array(), 3, AnchorMode::SmartSample),
            Indices{1});
  EXPECT_EQ(select_anchor_indices(config, rows(20, R"("same")").as_array(), 3, AnchorMode::SmartSample),
            (Indices{1, 5, 19}));
  AnchorConfig no_dedupe;
  no_dedupe.dedupe = false;
  EXPECT_EQ(select_anchor_indices(no_dedupe, rows(20, R"({"same":1})").as_array(), 3, AnchorMode::SmartSample),
            (Indices{1, 5, 19}));
}

TEST(AnchorSelector, SpacedSlotsMoveToAdmittedNeighbours) {
  // Slot at 5 of [0, 10) with one slot: 5 is taken, so +1 (6) follows.
  const Value items = rows(10);
  AnchorSeen seen;
  ASSERT_TRUE(admit_unique_item(true, items.as_array(), 5, seen, false));
  EXPECT_EQ(select_anchors_in_range(items.as_array(), 0, 10, 1, seen, false, 3, true), Indices{6});
  // Rows 4 to 7 all admitted already: 5, 6, 4, 7, 3 are tried and 3 is taken.
  for (std::uint64_t i : {4u, 6u, 7u}) admit_unique_item(true, items.as_array(), i, seen, false);
  EXPECT_EQ(select_anchors_in_range(items.as_array(), 0, 10, 1, seen, false, 3, true), Indices{3});
  // All five refused: the slot is lost.
  admit_unique_item(true, items.as_array(), 3, seen, false);
  EXPECT_EQ(select_anchors_in_range(items.as_array(), 0, 10, 1, seen, false, 3, true), Indices{});
  // A range [0, 2) with one slot picks position 1.
  AnchorSeen fresh;
  EXPECT_EQ(select_anchors_in_range(items.as_array(), 0, 2, 1, fresh, false, 3, true), Indices{1});
}

TEST(AnchorSelector, Admission) {
  const Value items = parse(R"([{"a":1},{"a":1},"s","s"])");
  AnchorSeen seen;
  EXPECT_TRUE(admit_unique_item(true, items.as_array(), 0, seen, true));  // peek records nothing
  EXPECT_TRUE(admit_unique_item(true, items.as_array(), 1, seen, false));
  EXPECT_FALSE(admit_unique_item(true, items.as_array(), 0, seen, false));
  EXPECT_TRUE(admit_unique_item(true, items.as_array(), 2, seen, false));
  EXPECT_TRUE(admit_unique_item(true, items.as_array(), 3, seen, false));
  EXPECT_FALSE(admit_unique_item(true, items.as_array(), 4, seen, false));
  EXPECT_TRUE(admit_unique_item(false, items.as_array(), 4, seen, false));
}

TEST(AnchorSelector, ScoredPicksPreferRareValuesAndSize) {
  // Candidates at 2, 5 and 7 of [0, 10): 2 and 7 hold rare values and are the
  // largest rows (0.36 + 0.3), the empty object lacks the common key
  // (0.2 + 0 + 0.15); of the tie the first position wins.
  const Value items = parse(R"([{"a":1},{"a":1},{"a":2},{"a":1},{"a":1},{},{"a":1},{"a":3},{"a":1},{"a":1}])");
  AnchorSeen seen;
  EXPECT_EQ(select_anchors_in_range(items.as_array(), 0, 10, 1, seen, true, 3, true), Indices{2});
  // Two slots look at six candidates (1, 2, 4, 5, 7, 8); 2 is refused now,
  // and the common {"a":1} rows outscore the empty one.
  EXPECT_EQ(select_anchors_in_range(items.as_array(), 0, 10, 2, seen, true, 3, true), (Indices{7, 1}));
  // A range of one row takes it when admitted.
  AnchorSeen fresh;
  EXPECT_EQ(select_anchors_in_range(items.as_array(), 4, 5, 1, fresh, true, 3, true), Indices{4});
}

TEST(AnchorSelector, ScoredRarityCountsAStringAndANumberOfOneTextAsOneValue) {
  // Candidates at 2, 5 and 7; rows 5 and 7 hold a value no other row has.
  // Row 2's "7" is the text of the seven other rows' 7 (or the reverse), so
  // it is common and loses; were the kinds told apart, it would tie with
  // them and win as the first.
  const char* arrays[] = {
      R"([{"a":7},{"a":7},{"a":"7"},{"a":7},{"a":7},{"a":"8"},{"a":7},{"a":"9"},{"a":7},{"a":7}])",
      R"([{"a":"7"},{"a":"7"},{"a":7},{"a":"7"},{"a":"7"},{"a":8},{"a":"7"},{"a":9},{"a":"7"},{"a":"7"}])",
      R"([{"a":"null"},{"a":"null"},{"a":null},{"a":"null"},{"a":"null"},{"a":"nulx"},{"a":"null"},{"a":"nuly"},)"
      R"({"a":"null"},{"a":"null"}])",
  };
  for (const char* text : arrays) {
    const Value items = parse(text);
    AnchorSeen seen;
    EXPECT_EQ(select_anchors_in_range(items.as_array(), 0, 10, 1, seen, true, 3, true), Indices{5}) << text;
  }
}

// The crusher hands the selector the texts and the field index it built;
// the choice must be the one the selector makes on its own.
TEST(AnchorSelector, SharedTextsAndIndexChooseAsWithout) {
  const char* arrays[] = {
      R"([{"a":1},{"a":2,"b":"xx"},{"a":3},{"a":1},{"c":[1,2,3]},{"a":4},{"a":"1"},{"a":1},{"a":5,"b":"y"},)"
      R"({"a":6},{"a":7},{"a":8},"text",{"a":9},{"a":1},{"a":10,"d":{"e":1}},{"a":11},{"a":12},{"a":13},{"a":14}])",
      R"([{"m":"x"},{"m":"x"},{"m":"x"},{"m":"y","r":1},{"m":"x"},{"m":"x"},{"m":"z"},{"m":"x"},{"m":"x"},)"
      R"({"m":"x"},{"m":"x"},{"m":"x","r":true},{"m":"x"},{"m":"x"},{"m":"x"},{"m":"x"},{"m":"x"},{"m":"x"}])",
  };
  AnchorConfig wide;
  wide.max_anchors = 40;
  for (const char* text : arrays) {
    const Value items = parse(text);
    const auto span = items.as_array();
    const RowTexts texts(span);
    const FieldIndex index = FieldIndex::build(span, &texts);
    for (const AnchorConfig& config : {AnchorConfig{}, wide}) {
      for (std::uint64_t target : {3u, 6u, 12u, 40u}) {
        for (AnchorMode mode : {AnchorMode::Cluster, AnchorMode::TimeSeries, AnchorMode::SmartSample}) {
          EXPECT_EQ(select_anchor_indices(config, span, target, mode, AnchorInputs{&texts, &index}),
                    select_anchor_indices(config, span, target, mode))
              << text << " target " << target;
        }
      }
    }
  }
}

}  // namespace
