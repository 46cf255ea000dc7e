#include "engines/compression/smart_crusher/kept_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "engines/compression/smart_crusher/json_fixture.hpp"
#include "engines/compression/smart_crusher/outliers.hpp"
#include "json/write.hpp"

namespace {

using namespace nolvex::compression;
using nolvex::json::Value;
using Indices = std::vector<std::uint64_t>;

Value parse(std::string_view text) { return nolvex::testing::parse_fixture(text); }

// n distinct rows of one shape; rows listed in `copies` repeat the row named.
Value entries(int n, std::vector<std::pair<int, int>> copies = {}) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    int shown = i;
    for (const auto& [row, of] : copies) {
      if (row == i) shown = of;
    }
    out += (i ? "," : "") + std::string(R"({"m":"entry-)") + std::to_string(100 + shown) + "\"}";
  }
  return parse(out + "]");
}

Indices budget(const Value& rows, const Indices& candidates, std::uint64_t k, bool dedupe = true) {
  const ArrayAnalysis analysis = analyze_array(rows.as_array(), CrushConfig{});
  return enforce_keep_budget(dedupe, candidates, rows.as_array(), analysis, k, 2.0);
}

TEST(KeepBudget, Table) {
  struct Case {
    const char* name;
    Value rows;
    Indices candidates;
    std::uint64_t k;
    Indices expected;
  };
  const Case cases[] = {
      {"trim to the first rows", entries(20), {1, 7, 8, 9, 14, 19}, 3, {0, 1, 2}},
      {"fits", entries(20), {1, 10, 19}, 3, {1, 10, 19}},
      {"fill every second unkept row", entries(10), {0, 9}, 5, {0, 1, 3, 5, 9}},
      {"fill passes over a repeated row", entries(10, {{3, 1}}), {0, 9}, 5, {0, 1, 5, 7, 9}},
      {"identical rows keep one", entries(10, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}}),
       {2, 5, 8}, 3, {2}},
      {"candidates past the end are dropped", entries(5), {1, 7}, 1, {1}},
      {"rows of one text are one row whatever their kinds",
       parse(R"(["None",null,"x","true",true,1,"1",{"a":1},"{\"a\":1}",[1],"[1]"])"),
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 6, {0, 2, 3, 5, 7, 9}},
  };
  for (const Case& c : cases) EXPECT_EQ(budget(c.rows, c.candidates, c.k), c.expected) << c.name;
}

TEST(KeepBudget, ProtectedRowsComeFirst) {
  // Error rows 4, 9, 12 and 15 outnumber k = 3: the three lowest stay.
  std::string text = "[";
  for (int i = 0; i < 20; ++i) {
    const bool failing = i == 4 || i == 9 || i == 12 || i == 15;
    text += (i ? "," : "") + std::string(R"({"m":"entry-)") + std::to_string(100 + i) + (failing ? " failed" : "") + "\"}";
  }
  const Value rows = parse(text + "]");
  EXPECT_EQ(budget(rows, {0, 1, 2, 3, 19}, 3), (Indices{4, 9, 12}));
  // With room left, rows 0 and 1 join the protected ones before any candidate.
  EXPECT_EQ(budget(rows, {3, 5, 6, 7, 8, 10, 11}, 6), (Indices{0, 1, 4, 9, 12, 15}));
}

TEST(KeepBudget, TrimReadsKeptRowsInOrderPastRepeats) {
  // Every row a candidate; error rows at both ends, row 4 repeats row 3. The
  // trim protects the ends, then takes kept rows in order: 3, then 5 (4 is
  // a repeat), and so on.
  std::string text = "[";
  for (int i = 0; i < 20; ++i) {
    const bool failing = i <= 2 || i >= 18;
    const int shown = i == 4 ? 3 : i;
    text += (i ? "," : "") + std::string(R"({"m":"entry-)") + std::to_string(100 + shown) + (failing ? " failed" : "") +
            "\"}";
  }
  const Value rows = parse(text + "]");
  Indices all;
  for (std::uint64_t i = 0; i < 20; ++i) all.push_back(i);
  const std::pair<std::uint64_t, Indices> cases[] = {
      {5, {0, 1, 2, 18, 19}},
      {6, {0, 1, 2, 3, 18, 19}},
      {7, {0, 1, 2, 3, 5, 18, 19}},
      {9, {0, 1, 2, 3, 5, 6, 7, 18, 19}},
  };
  for (const auto& [k, expected] : cases) EXPECT_EQ(budget(rows, all, k), expected) << "k " << k;
}

TEST(KeptRows, NumericOutliersAndIdentity) {
  const Value rows = parse(R"([{"x":14},{"x":14.5},{"x":"20"},{},{"x":5.9},{"y":100}])");
  ArrayAnalysis analysis;
  FieldStats x;
  x.name = "x";
  x.field_type = FieldType::Numeric;
  x.set_numbers(5.9, 14.5, 10.0, 4.0);  // threshold 4: 14 sits on it and is no outlier
  analysis.field_stats.push_back(x);
  FieldStats y;
  y.name = "y";
  y.field_type = FieldType::Numeric;
  y.set_numbers(100.0, 100.0, 0.0, 0.0);  // no spread, no outliers
  analysis.field_stats.push_back(y);
  EXPECT_EQ(numeric_outlier_rows(analysis, rows.as_array(), 2.0), (Indices{1, 4}));

  const auto identity = [](const Value& value) {
    std::string scratch;
    return std::string(row_identity(value, scratch));
  };
  EXPECT_EQ(identity(Value("None")), identity(Value()));
  EXPECT_EQ(identity(Value("true")), identity(Value(true)));
  EXPECT_NE(identity(parse("1")), identity(parse("1.0")));
  EXPECT_EQ(identity(parse(R"({"b":1,"a":2})")), identity(parse(R"({"a":2,"b":1})")));
  EXPECT_EQ(identity(parse(R"("{\"a\":2}")")), identity(parse(R"({"a":2})")));
  EXPECT_NE(identity(parse(R"("x")")), identity(parse(R"(["x"])")));
}

TEST(KeptRows, MustKeepJoinsErrorsAndOutliers) {
  const Value rows = parse(R"([{"a":1},{"a":1,"note":"crash"},{"a":1},{"a":1},{"a":1,"rare":true},{"a":1}])");
  std::vector<std::string> texts;
  for (const Value& row : rows.as_array()) texts.push_back(nolvex::json::write_compact(row));
  EXPECT_EQ(must_keep_indices(rows.as_array(), texts), (Indices{1, 4}));
}

// Rows whose numbers lie beyond the limit from their field's mean, read
// plainly from the rows and the statistics.
Indices plain_numeric_outliers(const ArrayAnalysis& analysis, std::span<const Value> rows, double z) {
  Indices out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    bool far = false;
    for (const auto& [name, value] : rows[i].as_object()) {
      const FieldStats* stats = analysis.field_stats.find(name);
      if (stats == nullptr || stats->field_type != FieldType::Numeric || !stats->variance() ||
          !(*stats->variance() > 0.0) || !value.is_number()) {
        continue;
      }
      far = far || std::fabs(value.as_double() - *stats->mean()) > z * std::sqrt(*stats->variance());
    }
    if (far) out.push_back(i);
  }
  return out;
}

// Fields whose whole range lies within the limit are passed over; a number
// with no finite value lies outside every range and must still be found.
TEST(KeptRows, NumericOutliersOfFieldsWithinAndBeyondTheirRange) {
  const char* arrays[] = {
      R"([{"x":1},{"x":2},{"x":3},{"x":2},{"x":1},{"x":3}])",
      R"([{"x":1},{"x":2},{"x":1},{"x":2},{"x":1},{"x":2},{"x":1},{"x":90}])",
      R"([{"x":1.5,"y":7},{"x":2.5,"y":7},{"x":1.5,"y":7},{"x":2.5,"y":-7},{"x":1.5,"y":7},{"x":2.5,"y":7}])",
  };
  // No text reads as an infinity; values made in code may hold one.
  const auto with_infinity = [](double infinity, std::vector<double> others) {
    std::vector<Value> rows;
    rows.emplace_back(nolvex::json::Object::from_members({{"x", Value(infinity)}}));
    for (double x : others) rows.emplace_back(nolvex::json::Object::from_members({{"x", Value(x)}}));
    rows.emplace_back(nolvex::json::Object::from_members({{"y", Value(5.0)}}));
    return Value(nolvex::json::Array(std::move(rows)));
  };
  std::vector<Value> all;
  for (const char* text : arrays) all.push_back(parse(text));
  all.push_back(with_infinity(std::numeric_limits<double>::infinity(), {1, 2, 2, 1, 3}));
  all.push_back(with_infinity(-std::numeric_limits<double>::infinity(), {2, 3, 2, 1, 2.5}));
  std::size_t found = 0;
  for (const Value& rows : all) {
    const std::string text = nolvex::json::write_compact(rows);
    const auto span = rows.as_array();
    const RowTexts texts(span);
    const FieldIndex index = FieldIndex::build(span, &texts);
    const ArrayAnalysis analysis = analyze_array(span, CrushConfig{}, nullptr, &index);
    for (const double z : {1.0, 2.0}) {
      const Indices expected = plain_numeric_outliers(analysis, span, z);
      EXPECT_EQ(numeric_outlier_rows(analysis, span, z, &index), expected) << text << " " << z;
      EXPECT_EQ(numeric_outlier_rows(analysis, span, z), expected) << text << " " << z;
      found += expected.size();
    }
  }
  EXPECT_GE(found, 4u);
}

// The crusher builds the rows' texts and field index once; the scans that
// read them must find what they find on their own.
TEST(KeptRows, SharedTextsAndIndexFindAsWithout) {
  const char* arrays[] = {
      R"([{"a":1},{"a":1,"note":"crash"},{"a":1},{"a":1},{"a":1,"rare":true},{"a":1}])",
      R"([{"v":1,"w":5},{"v":2,"w":5},{"v":1,"w":5},{"v":90,"w":5},{"v":2,"w":-70},{"v":1,"w":"x"},{"v":2,"w":5}])",
      R"([{"s":"ok"},{"s":"ok"},{"s":"Timeout"},{"s":"ok"},{"s":"odd"},{"s":"ok"},{"s":"ok"},{"s":"ok"},{"s":"ok"}])",
      R"([{"a":1},"{\"a\":1}",{"a":1},null,"None",[2],"[2]",{"a":2},{"a":2},7,"7",{"a":1}])",
  };
  for (const char* text : arrays) {
    const Value rows = parse(text);
    const auto span = rows.as_array();
    const RowTexts texts(span);
    const FieldIndex index = FieldIndex::build(span, &texts);
    std::vector<std::string> written;
    for (const Value& row : span) written.push_back(nolvex::json::write_compact(row));
    EXPECT_EQ(must_keep_indices(span, texts, index), must_keep_indices(span, written)) << text;
    const ArrayAnalysis analysis = analyze_array(span, CrushConfig{});
    EXPECT_EQ(numeric_outlier_rows(analysis, span, 1.0, &index), numeric_outlier_rows(analysis, span, 1.0)) << text;
    const Indices all = [&] {
      Indices out;
      for (std::uint64_t i = 0; i < span.size(); ++i) out.push_back(i);
      return out;
    }();
    for (std::uint64_t k : {2u, 4u, 6u}) {
      EXPECT_EQ(enforce_keep_budget(true, all, span, analysis, k, 1.0, nullptr, AnchorInputs{&texts, &index}),
                enforce_keep_budget(true, all, span, analysis, k, 1.0))
          << text << " k " << k;
    }
  }
}

// Rows that must all be kept (each holds an error word or a key of its own)
// take the same rows whether the anchors, outliers and change-point windows
// are looked for or, as they add no row, not: with and without repeats,
// numbers far out, numbers that jump, and with dedupe off.
TEST(KeptRows, EveryRowKeptTakesTheRowsTheWholeSelectionTakes) {
  const char* arrays[] = {
      R"([{"a":1,"m":"error x"},{"a":2,"m":"error y"},{"a":1,"m":"error x"},{"a":900,"m":"error z"},
          {"a":3,"m":"error w"},{"a":1,"m":"error x"},{"a":4,"m":"error v"}])",
      R"([{"k1":1},{"k2":2},{"k3":3},{"k4":4},{"k5":5},{"k6":6},{"k7":7},{"k8":8},{"k9":9}])",
      R"([{"k1":"failed","n":1},{"k1":"failed","n":1},{"k1":"failed","n":1},{"k1":"failed","n":1},
          {"k1":"failed","n":1},{"k1":"failed","n":1}])",
      R"([{"v":1,"e":"fatal"},{"v":1,"e":"fatal"},{"v":1,"e":"fatal"},{"v":1,"e":"fatal"},{"v":1,"e":"fatal"},
          {"v":50,"e":"fatal 1"},{"v":50,"e":"fatal 2"},{"v":50,"e":"fatal 3"},{"v":50,"e":"fatal 4"},
          {"v":50,"e":"fatal 5"},{"v":50,"e":"fatal 6"},{"v":1,"e":"fatal 7"}])",
  };
  SmartCrusherConfig config = init_smart_crusher_config();
  for (const char* text : arrays) {
    const Value rows = parse(text);
    const auto span = rows.as_array();
    const RowTexts texts(span);
    const FieldIndex index = FieldIndex::build(span, &texts);
    const AnchorInputs inputs{&texts, &index};
    const Indices must_keep = must_keep_indices(span, texts, index);
    ASSERT_EQ(must_keep.size(), span.size()) << text;
    // Whether or not the outliers alone are every row, the error rows join them.
    Indices joined;
    const Indices errors = find_error_items(span, texts), outliers = find_structural_outliers(index, span.size());
    std::set_union(errors.begin(), errors.end(), outliers.begin(), outliers.end(), std::back_inserter(joined));
    EXPECT_EQ(must_keep, joined) << text;
    std::vector<std::string> written;
    for (const Value& row : span) written.push_back(nolvex::json::write_compact(row));
    EXPECT_EQ(must_keep_indices(span, written), must_keep) << text;
    const ArrayAnalysis analysis = analyze_array(span, config.analyzer, &must_keep, &index);
    for (const bool dedupe : {true, false}) {
      config.crush.dedupe_identical_rows = dedupe;
      for (std::uint64_t k = 1; k < span.size(); ++k) {
        EXPECT_EQ(select_kept_indices(config, analysis, span, k, inputs, &must_keep),
                  select_kept_indices(config, analysis, span, k, inputs))
            << text << " k " << k << " dedupe " << dedupe;
      }
    }
  }
}

}  // namespace
