#include "engines/compression/smart_crusher/field_stats.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/compression/smart_crusher/json_fixture.hpp"
#include "engines/compression/smart_crusher/row_texts.hpp"
#include "engines/compression/smart_crusher/stats_math.hpp"

namespace {

using namespace nolvex::compression;
using nolvex::json::Value;

Value parse(std::string_view text) { return nolvex::testing::parse_fixture(text); }

using Names = std::vector<std::string_view>;

Names names_of(const std::vector<std::uint32_t>& keys, const KeyShapes& shapes) {
  Names out;
  for (const std::uint32_t key : keys) out.push_back(shapes.numbers().key(key));
  return out;
}

// Rows {"x": v} for each number, as a JSON array text.
std::string numbers_under_x(const std::vector<double>& xs) {
  std::string out = "[";
  for (double x : xs) out += (out.size() > 1 ? ",{\"x\":" : "{\"x\":") + std::to_string(x) + "}";
  return out + "]";
}

std::vector<double> repeat(std::initializer_list<std::pair<double, int>> runs) {
  std::vector<double> out;
  for (const auto& [value, count] : runs) out.insert(out.end(), count, value);
  return out;
}

TEST(FieldStats, CountsAndConstants) {
  const Value rows = parse(R"([{"k":7,"a":"1"},{"k":7,"a":1},{"k":7,"n":null},{"z":1},{"z":2},"not a row"])");
  const FieldStatsTable stats = collect_field_stats(rows.as_array(), 2.0);
  ASSERT_EQ(stats.size(), 4u);

  const FieldStats& k = stats.at("k");
  EXPECT_EQ(field_type_name(k.field_type), "numeric");
  EXPECT_EQ(stats.rows(), 5u);  // the string element is no row
  EXPECT_EQ(k.unique_count, 2u);  // 7 and "None"
  EXPECT_DOUBLE_EQ(k.unique_ratio, 0.4);
  EXPECT_FALSE(k.is_constant);
  EXPECT_EQ(k.constant_value, nullptr);

  // "1" and 1 share a text; the three rows without the key add "None".
  const FieldStats& a = stats.at("a");
  EXPECT_EQ(field_type_name(a.field_type), "string");
  EXPECT_EQ(a.unique_count, 2u);

  const FieldStats& n = stats.at("n");
  EXPECT_EQ(field_type_name(n.field_type), "null");
  EXPECT_EQ(n.unique_count, 0u);
  EXPECT_TRUE(n.is_constant);
  EXPECT_EQ(n.constant_value, nullptr);
  EXPECT_FALSE(n.mean().has_value());

  // The statistics view the rows' keys and values: the rows outlive them.
  const Value same_rows = parse(R"([{"a":"1"},{"a":1}])");
  const FieldStatsTable same = collect_field_stats(same_rows.as_array(), 2.0);
  EXPECT_TRUE(same.at("a").is_constant);
  ASSERT_NE(same.at("a").constant_value, nullptr);
  EXPECT_EQ(*same.at("a").constant_value, Value("1"));
  EXPECT_EQ(field_type_name(same.at("a").field_type), "string");
  EXPECT_DOUBLE_EQ(*same.at("a").avg_len(), 1.0);

  EXPECT_TRUE(collect_field_stats(parse("[{},{}]").as_array(), 2.0).empty());
}

TEST(FieldStats, NumericSummary) {
  const Value one_row = parse(R"([{"x":4}])");
  const FieldStatsTable one = collect_field_stats(one_row.as_array(), 2.0);
  EXPECT_EQ(one.at("x").min(), 4.0);
  EXPECT_EQ(one.at("x").max(), 4.0);
  EXPECT_EQ(one.at("x").mean(), 4.0);
  EXPECT_EQ(one.at("x").variance(), 0.0);

  const Value mixed_rows = parse(R"([{"x":1},{"x":2},{"x":3},{"x":"s"}])");
  const FieldStatsTable mixed = collect_field_stats(mixed_rows.as_array(), 2.0);
  const FieldStats& x = mixed.at("x");
  EXPECT_EQ(field_type_name(x.field_type), "numeric");
  EXPECT_EQ(x.unique_count, 4u);
  EXPECT_EQ(x.min(), 1.0);
  EXPECT_EQ(x.max(), 3.0);
  EXPECT_EQ(x.mean(), 2.0);
  EXPECT_EQ(x.variance(), 1.0);

  // Text lengths count characters, not bytes.
  const Value text_rows = parse(R"([{"s":"é"},{"s":"abc"}])");
  const FieldStatsTable text = collect_field_stats(text_rows.as_array(), 2.0);
  EXPECT_DOUBLE_EQ(*text.at("s").avg_len(), 2.0);
}

TEST(FieldStats, ChangePoints) {
  struct Case {
    std::vector<double> numbers;
    std::vector<std::uint64_t> points;
  } cases[] = {
      {repeat({{0, 10}, {100, 10}}), {}},           // threshold ~102.6 is above the jump
      {repeat({{0, 20}, {100, 10}}), {20}},
      {repeat({{10, 15}, {100, 5}, {10, 15}}), {14, 20}},  // 15 and 21 are thinned away
      {repeat({{0, 5}, {100, 5}}), {}},             // ten numbers never give any
      {repeat({{3, 30}}), {}},                       // no spread
  };
  for (const Case& c : cases) {
    const Value rows = parse(numbers_under_x(c.numbers));
    const FieldStatsTable stats = collect_field_stats(rows.as_array(), 2.0);
    const std::span<const std::uint64_t> points = stats.change_points(stats.at("x"));
    EXPECT_EQ(std::vector<std::uint64_t>(points.begin(), points.end()), c.points) << c.numbers.size();
  }
}

// The change points as first defined: the means of the five numbers before
// and from each position, each taken anew, against the spread of all.
std::vector<std::uint64_t> plain_change_points(const std::vector<double>& x, double z) {
  std::vector<std::uint64_t> out;
  const std::optional<double> s = stddev(x);
  if (!s || !(*s > 0.0)) return out;
  const std::span<const double> all(x);
  for (std::size_t i = 5; i + 6 <= x.size(); ++i) {
    const double before = mean(all.subspan(i - 5, 5)).value_or(0.0);
    const double after = mean(all.subspan(i, 5)).value_or(0.0);
    if (std::fabs(after - before) > *s * z && (out.empty() || i >= out.back() + 6)) out.push_back(i);
  }
  return out;
}

TEST(FieldStats, ChangePointsAgreeWithWindowMeansTakenAnew) {
  // Noisy levels that shift now and then, of lengths on both sides of the
  // shortest that gives any, so every window position is compared.
  std::uint64_t state = 7;
  const auto next = [&] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 40) / static_cast<double>(1u << 24);
  };
  std::size_t found = 0;
  for (std::size_t n = 9; n <= 80; ++n) {
    std::vector<double> x;
    double level = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      if (next() < 0.1) level += 50.0 * (next() - 0.5);
      x.push_back(level + next() * 3.0 + (i % 7 == 3 ? 1e-9 : 0.0));
    }
    const Value rows = parse(numbers_under_x(x));
    const FieldStatsTable stats = collect_field_stats(rows.as_array(), 1.0);
    // The rows hold the numbers as text; read back, they are what counts.
    std::vector<double> read;
    for (const Value& row : rows.as_array()) read.push_back(row.as_object().find("x")->as_double());
    const std::span<const std::uint64_t> points = stats.change_points(stats.at("x"));
    EXPECT_EQ(std::vector<std::uint64_t>(points.begin(), points.end()), plain_change_points(read, 1.0)) << n;
    found += points.size();
  }
  EXPECT_GT(found, 20u);  // the levels shift often enough to find points at all
}

TEST(FieldStats, ChangePointsOfEachFieldInTheTable) {
  // "a" and "c" jump, "b" does not: each keeps its own points, and the
  // table's list holds them field after field.
  std::string text = "[";
  for (int i = 0; i < 30; ++i) {
    text += (i ? "," : "") + std::string(R"({"a":)") + (i < 20 ? "0" : "100") + R"(,"b":1,"c":)" +
            (i < 10 ? "5" : "-50") + "}";
  }
  const Value rows = parse(text + "]");
  const FieldStatsTable stats = collect_field_stats(rows.as_array(), 2.0);
  const auto points = [&](std::string_view name) {
    const std::span<const std::uint64_t> p = stats.change_points(stats.at(name));
    return std::vector<std::uint64_t>(p.begin(), p.end());
  };
  EXPECT_EQ(points("a"), (std::vector<std::uint64_t>{20}));
  EXPECT_TRUE(points("b").empty());
  EXPECT_EQ(points("c"), (std::vector<std::uint64_t>{10}));
  const std::span<const std::uint64_t> all = stats.change_points();
  EXPECT_EQ(std::vector<std::uint64_t>(all.begin(), all.end()), (std::vector<std::uint64_t>{20, 10}));
  EXPECT_EQ(stats.find("d"), nullptr);
}

TEST(FieldIndex, GroupsOccurrencesByKeyInRowOrder) {
  // Key lists that repeat, change and come back, with elements that are no rows.
  const Value rows = parse(R"([{"b":1,"a":2},{"b":3,"a":4},7,{"c":5,"b":null},{"b":6,"a":7},{},{"a":8}])");
  const auto items = rows.as_array();
  const FieldIndex index = FieldIndex::build(items);
  EXPECT_EQ(index.object_rows(), 6u);
  struct Expected {
    std::string_view name;
    std::vector<std::uint64_t> elements;
  } expected[] = {{"a", {0, 1, 4, 6}}, {"b", {0, 1, 3, 4}}, {"c", {3}}};
  ASSERT_EQ(index.fields().size(), std::size(expected));
  for (std::size_t f = 0; f < std::size(expected); ++f) {
    const auto& [name, occurrences] = index.fields()[f];
    EXPECT_EQ(name, expected[f].name);
    std::vector<std::uint64_t> elements;
    for (const FieldOccurrence& o : occurrences) {
      elements.push_back(o.element);
      EXPECT_EQ(o.value, items[o.element].as_object().find(name)) << name << " " << o.element;
    }
    EXPECT_EQ(elements, expected[f].elements) << name;
    EXPECT_EQ(index.find(name), &index.fields()[f]);
  }
  EXPECT_EQ(index.find("ab"), nullptr);
  EXPECT_EQ(index.find(""), nullptr);
  EXPECT_TRUE(FieldIndex::build(parse("[1,[],{}]").as_array()).fields().empty());
}

TEST(FieldIndex, ManyDistinctKeysEachFindTheirRow) {
  // More keys than the first key table holds, so it grows while rows are read.
  std::string text = "[";
  for (int i = 0; i < 3000; ++i) text += (i ? "," : "") + std::string(R"({"k)") + std::to_string(i) + R"(":)" + std::to_string(i) + "}";
  const Value rows = parse(text + "]");
  const FieldIndex index = FieldIndex::build(rows.as_array());
  ASSERT_EQ(index.fields().size(), 3000u);
  for (int i = 0; i < 3000; ++i) {
    const IndexedField* field = index.find("k" + std::to_string(i));
    ASSERT_NE(field, nullptr) << i;
    ASSERT_EQ(field->occurrences.size(), 1u);
    EXPECT_EQ(field->occurrences[0].element, static_cast<std::uint64_t>(i));
  }
  for (std::size_t f = 1; f < index.fields().size(); ++f) {
    EXPECT_LT(index.fields()[f - 1].name, index.fields()[f].name);
  }
}

TEST(FieldStats, ValueTexts) {
  struct Case {
    const char* json;
    const char* field_text;
    const char* key_text;
  } cases[] = {
      {"true", "True", "true"}, {"false", "False", "false"}, {"3", "3", "3"},     {"-7", "-7", "-7"},
      {"2.5", "2.5", "2.5"},    {"1.0", "1.0", "1.0"},       {R"("s")", "s", "s"}, {R"({"b":1,"a":[2]})", R"({"a":[2],"b":1})", R"({"a":[2],"b":1})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(field_value_text(parse(c.json)), c.field_text) << c.json;
    EXPECT_EQ(value_key_text(parse(c.json)), c.key_text) << c.json;
  }
  EXPECT_EQ(field_value_text(Value()), "None");
  EXPECT_TRUE(value_count_order({"b", 3}, {"a", 2}));
  EXPECT_TRUE(value_count_order({"a", 2}, {"b", 2}));
  EXPECT_TRUE(value_count_order({"a", 2}, {"ab", 2}));
  EXPECT_FALSE(value_count_order({"a", 2}, {"a", 2}));
}

TEST(FieldStats, ScoreFieldDetection) {
  struct Case {
    std::vector<double> numbers;
    bool is_score;
    double confidence;
    bool in_range;  // whether score_range_keys must name "x"
  } cases[] = {
      {{0.95, 0.9, 0.8, 0.7, 0.5}, true, 0.4 + 0.3 + 0.1, true},
      {{3, 1, 4, 1, 5}, false, 0.3, true},  // not reset when only the threshold fails
      {repeat({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}}), false, 0.0, true},
      {{-0.5, 0.3, -0.2, 0.6, -0.1}, true, 0.35 + 0.1, true},
      {{0, 250}, false, 0.0, false},
      {{2, 2, 2, 2, 2}, true, 0.3 + 0.3, true},  // a constant counts as falling
      {{100, 0, 99}, false, 0.25, true},
      {{0.5, -0.5, 50}, false, 0.0, false},  // each end in a range, not both in one
      {{-1.5, 0.5}, false, 0.0, false},
  };
  for (const Case& c : cases) {
    const Value rows = parse(numbers_under_x(c.numbers));
    const FieldStatsTable stats = collect_field_stats(rows.as_array(), 2.0);
    const ScoreFieldCheck check = detect_score_field(stats.at("x"), rows.as_array());
    EXPECT_EQ(check.is_score, c.is_score) << c.numbers.size() << " " << c.numbers[0];
    EXPECT_EQ(check.confidence, c.confidence) << c.numbers.size() << " " << c.numbers[0];
    const KeyShapes shapes(rows.as_array());
    EXPECT_EQ(names_of(score_range_keys(rows.as_array(), shapes), shapes), c.in_range ? Names{"x"} : Names{})
        << c.numbers[0];
  }
  const Value text_rows = parse(R"([{"x":"a"},{"x":"b"}])");
  EXPECT_FALSE(detect_score_field(collect_field_stats(text_rows.as_array(), 2.0).at("x"), text_rows.as_array()).is_score);
  // Only a field whose first value that is not null is a number is numeric,
  // and one in range among others out of it is found.
  struct Named {
    const char* rows;
    Names keys;
  } named[] = {
      {R"([{"x":"a"},{"x":"b"}])", {}},
      {R"([{"x":null},{"x":0.5},{"y":700}])", {"x"}},
      {R"([{"a":300,"x":0.5},{"x":0.25,"z":-9}])", {"x"}},
      {R"([{"b":0.5,"x":0.5},{"x":0.25,"b":2}])", {"b", "x"}},
      {R"([{"x":"0.5"},{"x":0.5}])", {}},
      {R"([{"x":null},{"x":null}])", {}},
      {R"([{"x":true},{"y":[0.5]}])", {}},
  };
  for (const Named& c : named) {
    const Value rows = parse(c.rows);
    const KeyShapes shapes(rows.as_array());
    EXPECT_EQ(names_of(score_range_keys(rows.as_array(), shapes), shapes), c.keys) << c.rows;
  }
}

// An index of some keys holds their occurrences as the whole index does: the
// numeric statistics taken from it are the whole numeric table's for those
// fields, in its order, without the fields that are not numeric.
TEST(FieldStats, AnIndexOfSomeKeysAsTheWholeIndexHasThem) {
  std::string text = "[";
  for (int i = 0; i < 40; ++i) {
    if (i > 0) text += ",";
    text += "{\"a\":" + std::to_string(i % 7) + ",\"b\":\"s" + std::to_string(i % 3) + "\",\"c\":" +
            (i < 2 ? std::string("null") : std::to_string(i < 20 ? 0.25 : 90.5)) + ",\"d\":null" +
            (i % 2 ? ",\"e\":-" + std::to_string(i) : std::string()) + ",\"f\":" + std::to_string(i) + "}";
  }
  text += "]";
  const Value rows = parse(text);
  const RowTexts texts(rows.as_array());
  const KeyShapes shapes(rows.as_array());
  const FieldIndex index = FieldIndex::build(rows.as_array(), &texts, &shapes);
  std::vector<std::uint32_t> keys;
  for (const std::string_view name : {"e", "b", "c", "d", "a"}) keys.push_back(*shapes.numbers().find(name));
  const FieldIndex some = FieldIndex::build(rows.as_array(), &texts, shapes, keys);
  ASSERT_EQ(some.fields().size(), 5u);
  EXPECT_EQ(some.object_rows(), index.object_rows());
  EXPECT_EQ(some.whole_text(), index.whole_text());
  for (const IndexedField& field : some.fields()) {
    const IndexedField* whole = index.find(field.name);
    ASSERT_NE(whole, nullptr) << field.name;
    ASSERT_EQ(field.occurrences.size(), whole->occurrences.size()) << field.name;
    for (std::size_t i = 0; i < field.occurrences.size(); ++i) {
      EXPECT_EQ(field.occurrences[i].element, whole->occurrences[i].element) << field.name;
      EXPECT_EQ(field.occurrences[i].value, whole->occurrences[i].value) << field.name;
      EXPECT_EQ(field.occurrences[i].text, whole->occurrences[i].text) << field.name;
    }
  }
  const FieldStatsTable all = collect_numeric_field_stats(index, 1.5);
  const FieldStatsTable named = collect_numeric_field_stats(some, 1.5);
  ASSERT_EQ(named.size(), 3u);
  const char* expected[] = {"a", "c", "e"};
  for (std::size_t i = 0; i < named.size(); ++i) {
    const FieldStats& got = named[i];
    const FieldStats& want = all.at(expected[i]);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.field_type, want.field_type) << want.name;
    EXPECT_EQ(got.unique_count, want.unique_count) << want.name;
    EXPECT_EQ(got.min(), want.min()) << want.name;
    EXPECT_EQ(got.max(), want.max()) << want.name;
    EXPECT_EQ(got.variance(), want.variance()) << want.name;
    EXPECT_TRUE(std::ranges::equal(named.change_points(got), all.change_points(want))) << want.name;
  }
  // The jump at row 20, which is c's and no other field's, is compared too.
  const std::span<const std::uint64_t> jump = all.change_points(all.at("c"));
  EXPECT_EQ(std::vector<std::uint64_t>(jump.begin(), jump.end()), std::vector<std::uint64_t>{17});
  EXPECT_TRUE(all.change_points(all.at("e")).empty());
  EXPECT_TRUE(FieldIndex::build(rows.as_array(), &texts, shapes, {}).fields().empty());
}

TEST(FieldStats, SequentialIds) {
  struct Case {
    const char* values;
    bool sequential;
  } cases[] = {
      {R"([1,2,3,4,"5"])", true},
      {R"(["1","2","3","4","5"])", false},  // no JSON number
      {"[10,20,30,40,50]", false},          // mean gap 10
      {"[5,4,3,2,1]", false},               // no rising pair
      {"[1,2,3,4]", false},
      {R"([1,2,3,4," 0_5 "])", true},       // digits joined across one "_"
      {R"([1,2,3,4,"_5"])", false},
      {R"([1,2,3,4,"0__5"])", false},
      {R"([1,2,3,4,"+5"])", true},
      {R"([1,2,3,4,null,"x",5.5])", true},  // null and "x" are passed over
  };
  for (const Case& c : cases) {
    EXPECT_EQ(looks_like_sequential_id(parse(c.values).as_array()), c.sequential) << c.values;
  }
}

// The crusher's index carries each value's compact text, and the statistics
// then count from those texts; they must come out as from the values.
TEST(FieldStats, CountsFromCompactTextsAsFromValues) {
  const char* arrays[] = {
      // A string and another value of one counting text are one value.
      R"([{"x":"1"},{"x":1},{"x":"None"},{"x":null},{"x":"True"},{"x":true},{"x":"false"},{"x":false}])",
      R"([{"x":"[1,\"a\"]"},{"x":[1,"a"]},{"x":"{\"k\":null}"},{"x":{"k":null}},{"x":"1.0"},{"x":1.0}])",
      // Absent rows count as one null; escapes and characters beyond ASCII.
      R"([{"x":"a\nb"},{"y":1},{"x":"\u00e9t\u00e9"},{"x":"\"q\""},{"x":"caf\u00e9"},{"x":"None"}])",
      R"([{"x":null},{"x":null},{"y":2}])",
      R"([{"x":"same"},{"x":"same"},{"x":"same"}])",
      R"([{"x":[]},{"x":{}},{"x":""},{"x":"[]"},{"x":-0.0},{"x":0},{"x":12345678901234567890}])",
      // Strings that start with an escape, beside values whose text some other string starts as.
      R"([{"x":"\t"},{"x":"\u0001-5"},{"x":"-5"},{"x":-5},{"x":"N"},{"x":null},{"x":"{\"a\":1}"},{"x":{"a":1}},{"x":"[1]x"},{"x":[1]}])",
      // A value longer than every string cannot be one of them; a shorter one still is.
      R"([{"x":"{}"},{"x":{"a longer object":[1,2,3]}},{"x":{}},{"x":"1"},{"x":1},{"x":[1,2,3,4,5,6,7,8,9]}])",
      // Texts alike in their length and first eight bytes, or in all but a middle byte.
      R"([{"x":"abcdefgh1"},{"x":"abcdefgh2"},{"x":"abcdefgh1"},{"x":"ab"},{"x":"ba"},{"x":"abc"},{"x":"acc"},{"x":123},{"x":193},{"x":1234567},{"x":1239567},{"x":"abcde"},{"x":"abxde"},{"x":12345678},{"x":12345679},{"x":"ab"}])",
      // Sixteen values and an absent row: the most a field of few values holds.
      R"([{"x":"1"},{"x":1},{"x":"3"},{"x":3},{"x":"5"},{"x":5},{"x":"7"},{"x":7},{"x":"9"},{"x":9},{"x":"11"},{"x":11},{"x":"13"},{"x":13},{"x":"15"},{"x":15},{"y":1}])",
  };
  // Fields of a few values are counted one way, longer ones another: all the
  // rows in one array give "x" enough values to take the second.
  std::vector<std::string> texts(std::begin(arrays), std::end(arrays));
  std::string joined = "[";
  for (const char* text : arrays) {
    const std::string_view rows(text);
    joined.append(joined.size() > 1 ? "," : "").append(rows.substr(1, rows.size() - 2));
  }
  texts.push_back(joined + "]");
  for (const std::string& text : texts) {
    const Value rows = parse(text);
    const RowTexts texts(rows.as_array());
    const FieldStatsTable from_values = collect_field_stats(rows.as_array(), 2.0);
    const FieldStatsTable from_texts = collect_field_stats(FieldIndex::build(rows.as_array(), &texts), 2.0);
    ASSERT_EQ(from_texts.size(), from_values.size()) << text;
    for (const FieldStats& expected : from_values) {
      const std::string_view name = expected.name;
      const FieldStats& got = from_texts.at(name);
      EXPECT_EQ(got.field_type, expected.field_type) << text << " " << name;
      EXPECT_EQ(got.unique_count, expected.unique_count) << text << " " << name;
      EXPECT_EQ(got.is_constant, expected.is_constant) << text << " " << name;
      ASSERT_EQ(got.constant_value == nullptr, expected.constant_value == nullptr) << text << " " << name;
      if (got.constant_value != nullptr) {
        EXPECT_EQ(*got.constant_value, *expected.constant_value) << text << " " << name;
      }
      EXPECT_EQ(got.avg_len(), expected.avg_len()) << text << " " << name;
    }
  }
  // What the values say, pinned for the first array: "1", "None", "True",
  // "false" and "False" (a false counts as "False", not as its JSON text).
  const Value first = parse(arrays[0]);
  EXPECT_EQ(collect_field_stats(first.as_array(), 2.0).at("x").unique_count, 5u);
}

TEST(TextCounter, CountsEachTextUnderOneEntryAcrossGrowth) {
  // More distinct texts than the first table holds, each seen 1 to 3 times.
  std::vector<std::string> texts;
  for (int i = 0; i < 5000; ++i) texts.push_back("t" + std::to_string(i));
  TextCounter counter(4);
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i % 3 >= static_cast<std::size_t>(round)) {
        EXPECT_EQ(counter.add(texts[i]), i);
      }
    }
  }
  ASSERT_EQ(counter.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(counter.text(i), texts[i]);
    EXPECT_EQ(counter.count(i), i % 3 + 1) << i;
    EXPECT_EQ(counter.find(texts[i]), std::optional<std::size_t>(i));
  }
  EXPECT_EQ(counter.find("t5000"), std::nullopt);
  EXPECT_EQ(counter.find(""), std::nullopt);
  EXPECT_EQ(counter.add(""), texts.size());  // the empty text is a text like any other
}

}  // namespace

namespace {

TEST(TextCounter, ClearStartsOverAndTextsOfEveryLengthMeetTheirCopies) {
  // Lengths around each way a text is read (a few bytes, overlapping words,
  // whole blocks and a partial last block), held once and looked up through
  // copies at other addresses that differ from them in one byte only.
  std::vector<std::string> texts;
  for (std::size_t n = 0; n <= 70; ++n) texts.push_back(std::string(n, 'a'));
  for (std::size_t n = 1; n <= 70; ++n) texts.push_back(std::string(n - 1, 'a') + "b");
  TextCounter counter(4);
  counter.add("left over");
  counter.clear(texts.size());
  EXPECT_EQ(counter.size(), 0u);
  EXPECT_EQ(counter.find("left over"), std::nullopt);
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(counter.add(texts[i]), i);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string copy = texts[i];
    EXPECT_EQ(counter.add(copy), i);
    EXPECT_EQ(counter.count(i), 2u);
  }
  counter.clear(1);
  EXPECT_EQ(counter.find(texts[5]), std::nullopt);
  EXPECT_EQ(counter.add(texts[5]), 0u);
  // A small table over the larger one's storage grows within it and past
  // it, and a clear then leaves nothing of what it held.
  counter.clear(1);
  std::vector<std::string> many;
  for (int i = 0; i < 3000; ++i) many.push_back("m" + std::to_string(i));
  for (std::size_t i = 0; i < many.size(); ++i) ASSERT_EQ(counter.add(many[i]), i);
  for (std::size_t i = 0; i < many.size(); ++i) ASSERT_EQ(counter.find(many[i]), std::optional<std::size_t>(i));
  counter.clear(2);
  for (const std::string& text : many) ASSERT_EQ(counter.find(text), std::nullopt);
  for (const std::string& text : texts) ASSERT_EQ(counter.find(text), std::nullopt);
  EXPECT_EQ(counter.add(many[7]), 0u);
  EXPECT_EQ(counter.add(many[7]), 0u);
  EXPECT_EQ(counter.count(0), 2u);
}

}  // namespace
