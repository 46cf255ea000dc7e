/*
 * Tests the number crusher in three parts. keep_plan_for_k splits a keep budget k into head, tail
 * and middle shares. keep_plan derives k from the item texts. crush_number_array picks which
 * numbers survive and writes a label of statistics. Parameterised cases compare the kept items'
 * compact text and the exact label. Single tests cover turning off change-point windows, kept
 * doubles keeping their written form, and label min, max, median and quartiles against values
 * computed from a full sort with the library's own formatting helpers.
 */
#include "engines/compression/smart_crusher/number_crusher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engines/compression/smart_crusher/stats_math.hpp"

#include "json/write.hpp"

namespace {

using namespace nolvex::compression;
namespace json = nolvex::json;

// Stores whole-valued doubles as int64 so that they print without a decimal point (7.0 becomes 7,
// while 0.5 stays a double). This is why most expectations read "[1,10,20]" rather than
// "[1.0,10.0,20.0]".
std::vector<json::Value> numbers(const std::vector<double>& xs) {
  std::vector<json::Value> out;
  for (double x : xs) {
    if (x == static_cast<double>(static_cast<long long>(x))) {
      out.emplace_back(static_cast<std::int64_t>(x));
    } else {
      out.emplace_back(x);
    }
  }
  return out;
}

// Integers from `from` to `to` inclusive, as doubles; range(1, 20) has 20 entries.
std::vector<double> range(int from, int to) {
  std::vector<double> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

// Compact JSON text of the items written as one array, the form in which every expectation is
// spelled.
std::string text_of(const std::vector<json::Value>& items) {
  return json::write_compact(json::Value(json::Array(items.begin(), items.end())));
}

TEST(KeepPlan, SharesRoundHalfToEven) {
  const CrushConfig config;
  // The budget k, followed by the head, tail and middle shares expected for it.
  struct Case {
    std::uint64_t k, head, tail, middle;
  };
  const Case cases[] = {
      {3, 1, 1, 1},    // 0.9 -> 1; 0.45 -> 0, raised to 1
      {15, 4, 2, 9},   // 4.5 -> 4 (not 5); 2.25 -> 2
      {1, 1, 0, 0},    // the head takes the only slot
      {2, 1, 1, 0},
      {5, 2, 1, 2},    // 1.5 -> 2; 0.75 -> 1
      {25, 8, 4, 13},  // 7.5 -> 8; 3.75 -> 4
  };
  for (const Case& c : cases) {
    // A default CrushConfig fixes the ratios behind the expected shares.
    const KeepPlan p = keep_plan_for_k(c.k, config);
    EXPECT_EQ(p.k, c.k);
    EXPECT_EQ(p.head, c.head) << c.k;
    EXPECT_EQ(p.tail, c.tail) << c.k;
    EXPECT_EQ(p.middle, c.middle) << c.k;
  }
}

TEST(KeepPlan, SizesFromTheTexts) {
  const CrushConfig config;
  const std::vector<std::string> eight(8, "x");
  // Eight texts keep a plan of eight, which matches the eight_pass case, where nothing is dropped.
  EXPECT_EQ(keep_plan(eight, config).k, 8u);
  std::vector<std::string> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(std::to_string(i));
  // Twenty distinct texts shrink the budget to three: one head, one tail and, by k minus the two,
  // one middle slot.
  const KeepPlan p = keep_plan(twenty, config);
  EXPECT_EQ(p.k, 3u);
  EXPECT_EQ(p.head, 1u);
  EXPECT_EQ(p.tail, 1u);
}

struct NumberCase {
  const char* name;
  std::vector<double> values;
  const char* kept;
  const char* label;
};

class NumberCrusher : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberCrusher, KeepsAndDescribes) {
  const NumberCase& c = GetParam();
  const CrushConfig config;
  const NumberCrush r = crush_number_array(numbers(c.values), config);
  EXPECT_EQ(text_of(r.items), c.kept);
  EXPECT_EQ(r.label, c.label);
}

// Copy of xs with one slot replaced. with(range(1,20), 10, 1000) turns the eleventh value, 11,
// into 1000. The sorted values are then 1..10, 12..20, 1000, so the median is (10+12)/2 = 11, as
// in the one_outlier label.
std::vector<double> with(std::vector<double> xs, std::size_t at, double v) {
  xs[at] = v;
  return xs;
}
// a copies of x followed by b copies of y. runs(25, 0, 5, 100) is 30 values whose last five jump
// to 100.
std::vector<double> runs(std::size_t a, double x, std::size_t b, double y) {
  std::vector<double> out(a, x);
  out.insert(out.end(), b, y);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NumberCrusher,
    ::testing::Values(
        NumberCase{"eight_pass", range(1, 8), "[1,2,3,4,5,6,7,8]", "number:passthrough"},
        NumberCase{"one_to_twenty", range(1, 20), "[1,10,20]",
                   "number:adaptive(20->3,min=1,max=20,mean=10.5,median=10.5,stddev=5.916,"
                   "p25=5.75,p75=15.25)"},
        NumberCase{"twelve_equal", std::vector<double>(12, 7.0), "[7,7,7]",
                   "number:adaptive(12->3,min=7,max=7,mean=7,median=7,stddev=0,p25=7,p75=7)"},
        NumberCase{"one_outlier", with(range(1, 20), 10, 1000), "[1,1000,20]",
                   "number:adaptive(20->3,min=1,max=1000,mean=59.95,median=11,stddev=221.3,"
                   "p25=5.75,p75=16.25,outliers=1)"},
        NumberCase{"step_at_the_end", runs(25, 0, 5, 100), "[0,0,100,100,100,100,100]",
                   "number:adaptive(30->7,min=0,max=100,mean=16.67,median=0,stddev=37.9,"
                   "p25=0,p75=0,outliers=5,change_points=1)"},
        NumberCase{"step_in_the_middle", runs(15, 0, 15, 100), "[0,0,100]",
                   "number:adaptive(30->3,min=0,max=100,mean=50,median=50,stddev=50.85,"
                   "p25=0,p75=100)"},
        NumberCase{"ten_never_change", runs(5, 0, 5, 100), "[0,0,100]",
                   "number:adaptive(10->3,min=0,max=100,mean=50,median=50,stddev=52.7,"
                   "p25=0,p75=100)"},
        NumberCase{"floats_in_the_label", {0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.25},
                   "[0.5,4.5,8.25]",
                   "number:adaptive(9->3,min=0.5,max=8.25,mean=4.472,median=4.5,stddev=2.694,"
                   "p25=2.5,p75=6.5)"}),
    [](const auto& info) { return std::string(info.param.name); });

// With the switch on, the same input kept [0,0,100,100,100,100,100]. With it off, one 0 is dropped
// and the label names no change points, so that second 0 came from the change-point window.
TEST(NumberCrusher, ChangePointsFollowTheirSwitch) {
  CrushConfig config;
  config.change_point_windows = false;
  const NumberCrush r = crush_number_array(numbers(runs(25, 0, 5, 100)), config);
  EXPECT_EQ(r.label.find("change_points"), std::string::npos);
  EXPECT_EQ(text_of(r.items), "[0,100,100,100,100,100]");
}

// Doubles with whole values stay doubles here, unlike the ints built by numbers(), so the kept
// items print as 0.0, 4.0 and 9.0.
TEST(NumberCrusher, KeptNumbersKeepTheirWrittenForm) {
  const CrushConfig config;
  std::vector<json::Value> xs;
  for (int i = 0; i < 10; ++i) xs.emplace_back(static_cast<double>(i));
  const NumberCrush r = crush_number_array(xs, config);
  EXPECT_EQ(text_of(r.items), "[0.0,4.0,9.0]");
}

TEST(NumberCrusher, LabelStatisticsMatchAFullSort) {
  const CrushConfig config;
  // A fixed seed gives the same inputs on every run.
  std::mt19937_64 rng(5);
  // Both odd and even sizes are used, so the median comes from a single middle value in some runs
  // and from an average of two in others.
  for (std::size_t n : {9u, 10u, 101u, 1000u}) {
    std::vector<json::Value> xs;
    std::vector<double> sorted;
    for (std::size_t i = 0; i < n; ++i) {
      // rng() % 1000 / 8 gives multiples of 0.125 from 0 to 124.875, all exact in binary, so sums
      // and comparisons carry no rounding surprises.
      const double v = static_cast<double>(rng() % 1000) / 8.0;
      xs.emplace_back(v);
      sorted.push_back(v);
    }
    std::sort(sorted.begin(), sorted.end());
    // The expected texts are built with the same number_text, compact_float_text, median and
    // percentile helpers, so only the computed values are under test, not the formatting.
    const std::string expected = ",min=" + number_text(sorted.front()) +
                                 ",max=" + number_text(sorted.back());
    const std::string quartiles = ",median=" + compact_float_text(median(sorted));
    const std::string tail = ",p25=" + compact_float_text(percentile(sorted, 0.25)) +
                             ",p75=" + compact_float_text(percentile(sorted, 0.75));
    const std::string label = crush_number_array(xs, config).label;
    EXPECT_NE(label.find(expected), std::string::npos) << label;
    EXPECT_NE(label.find(quartiles), std::string::npos) << label;
    EXPECT_NE(label.find(tail), std::string::npos) << label;
  }
}

}  // namespace
