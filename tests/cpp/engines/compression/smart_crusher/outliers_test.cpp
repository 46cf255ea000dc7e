#include "engines/compression/smart_crusher/outliers.hpp"

#include <gtest/gtest.h>

#include "engines/compression/smart_crusher/key_shapes.hpp"
#include "engines/compression/smart_crusher/row_texts.hpp"
#include "engines/compression/smart_crusher/field_stats.hpp"
#include "engines/compression/smart_crusher/json_fixture.hpp"

namespace {

using namespace nolvex::compression;
using nolvex::json::Value;
using Indices = std::vector<std::uint64_t>;

Value parse(std::string_view text) { return nolvex::testing::parse_fixture(text); }

// Rows {"v": value} from a list of JSON value texts ("-" leaves v out).
std::string rows_of(std::initializer_list<const char*> values) {
  std::string out = "[";
  for (const char* v : values) {
    if (out.size() > 1) out += ",";
    out += std::string(v) == "-" ? "{}" : std::string(R"({"v":)") + v + "}";
  }
  return out + "]";
}

TEST(StructuralOutliers, Table) {
  struct Case {
    const char* name;
    std::string items;
    Indices expected;
  } cases[] = {
      {"four objects are never examined", R"([{"a":1},{"b":2},{"c":3},{"d":4}])", {}},
      {"a key in one of ten is rare", rows_of({"1", "-", "-", "-", "-", "-", "-", "-", "-", "-"}), {0}},
      {"a key in two of ten is not", rows_of({"1", "2", "-", "-", "-", "-", "-", "-", "-", "-"}), {}},
      {"ok x8, fail, null", rows_of({R"("ok")", R"("ok")", R"("ok")", R"("fail")", R"("ok")", R"("ok")", "null",
                                      R"("ok")", R"("ok")", R"("ok")"}),
       {3, 6}},
      {"a x5, b x5", rows_of({R"("a")", R"("a")", R"("a")", R"("a")", R"("a")", R"("b")", R"("b")", R"("b")",
                              R"("b")", R"("b")"}),
       {}},
      {"a x6, b x2, c x2", rows_of({R"("a")", R"("c")", R"("a")", R"("b")", R"("a")", R"("a")", R"("c")", R"("a")",
                                    R"("b")", R"("a")"}),
       {1, 6}},
      {"ten distinct values", rows_of({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}), {}},
      // Six values of which the two most common just cover 80%: still read to the end.
      {"a x15 and five single values of twenty",
       rows_of({R"("a")", R"("a")", R"("a")", R"("b")", R"("a")", R"("a")", R"("a")", R"("c")", R"("a")",
                R"("a")", R"("a")", R"("d")", R"("a")", R"("a")", R"("a")", R"("e")", R"("a")", R"("a")",
                R"("a")", R"("f")"}),
       {7, 11, 15, 19}},
      {"null x8, x, y", rows_of({"null", "null", R"("x")", "null", "null", "null", R"("y")", "null", "null", "null"}),
       {2, 6}},
      {"all null", rows_of({"null", "null", "null", "null", "null", "null", "null", "null", "null", "null"}), {}},
      // Non-objects count toward n: a key in 3 of 5 items is neither rare nor common.
      {"non-object items", R"([{"a":1},{"a":2},"s",3,{"a":3}])", {}},
      // A string and a number of one text are one value; escaped strings.
      {"mixed kinds, one escaped odd value",
       rows_of({"1", R"("1")", "1", R"("1")", "1", "1", "1", R"("1")", R"("a\"b\n")", R"("1")"}), {8}},
      // Every row holds two keys of its own: each row is found twice and
      // reported once, in order.
      {"rare keys in every row",
       R"([{"a0":1,"b0":1},{"a1":1,"b1":1},{"a2":1,"b2":1},{"a3":1,"b3":1},{"a4":1,"b4":1},)"
       R"({"b5":1,"a5":1},{"a6":1,"b6":1},{"a7":1,"b7":1},{"a8":1,"b8":1},{"a9":1,"b9":1}])",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      // Rare key and odd value in the same row: reported once.
      {"once per row", R"([{"v":"a"},{"v":"a"},{"v":"a"},{"v":"a"},{"v":"a","r":1},{"v":"a"},{"v":"a"},)"
                       R"({"v":"a"},{"v":"a"},{"v":"b"}])",
       {4, 9}},
  };
  for (const Case& c : cases) {
    const Value items = parse(c.items);
    EXPECT_EQ(find_structural_outliers(items.as_array()), c.expected) << c.name;
    // The same from an index built once with the rows' texts.
    const RowTexts texts(items.as_array());
    const std::size_t n = items.as_array().size();
    EXPECT_EQ(find_structural_outliers(FieldIndex::build(items.as_array(), &texts), n), c.expected) << c.name;
    // And from the key shapes with an index of just the common keys.
    if (!all_objects(items.as_array())) continue;
    const KeyShapes shapes(items.as_array());
    const FieldIndex common = FieldIndex::build(items.as_array(), &texts, shapes, structural_common_keys(shapes, n));
    EXPECT_EQ(find_structural_outliers(shapes, &common, n), c.expected) << c.name;
  }
}

// The key shapes mark the rows of rare keys, and an index of just the keys
// held by 80% of the rows finds their odd values: together the rows the
// whole index finds. Without such keys the shapes need no index.
TEST(StructuralOutliers, FromKeyShapesAndTheCommonKeys) {
  struct Case {
    const char* name;
    std::string items;
    bool common;  // whether some key is held by 80% of the rows
  } cases[] = {
      {"four objects", R"([{"a":1},{"b":2},{"c":3},{"d":4}])", false},
      {"a key in one of ten", rows_of({"1", "-", "-", "-", "-", "-", "-", "-", "-", "-"}), false},
      {"a key in two of ten", rows_of({"1", "2", "-", "-", "-", "-", "-", "-", "-", "-"}), false},
      {"rare keys in every row",
       R"([{"a0":1,"b0":1},{"a1":1,"b1":1},{"a2":1,"b2":1},{"a3":1,"b3":1},{"a4":1,"b4":1},)"
       R"({"b5":1,"a5":1},{"a6":1,"b6":1},{"a7":1,"b7":1},{"a8":1,"b8":1},{"a9":1,"b9":1}])",
       false},
      {"lists in runs and again, one rare",
       R"([{"a":1,"b":2},{"a":1,"b":2},{"c":0},{"a":3,"b":4},{"d":1},{"d":2},{"d":3},{"a":5,"b":5},{"d":4},)"
       R"({"d":5,"e":1}])",
       false},
      {"a key in eight of ten", rows_of({"1", "2", "3", "-", "4", "5", "6", "-", "7", "8"}), true},
      {"a key in every row", rows_of({"1", "1", "1", "1", "1", "1", "1", "1", "1", "2"}), true},
      // Odd values of two common keys in runs of several lists, a rare key
      // in a row of its own and in a row with an odd value.
      {"common keys among runs and rare keys",
       R"([{"k":"a","t":"x"},{"k":"a","t":"x"},{"k":"a","t":"x","r":1},{"k":"b","t":"x"},{"k":"a","t":"x"},)"
       R"({"k":"a","t":"x"},{"k":"a","t":"y","q":2},{"k":"a","t":"x"},{"k":"a","t":"x"},{"k":"a","t":"x"}])",
       true},
  };
  for (const Case& c : cases) {
    const Value items = parse(c.items);
    const std::size_t n = items.as_array().size();
    const KeyShapes shapes(items.as_array());
    const std::vector<std::uint32_t> common = structural_common_keys(shapes, n);
    ASSERT_EQ(!common.empty(), c.common) << c.name;
    const RowTexts texts(items.as_array());
    const FieldIndex of_common = FieldIndex::build(items.as_array(), &texts, shapes, common);
    const Indices whole = find_structural_outliers(FieldIndex::build(items.as_array()), n);
    EXPECT_EQ(find_structural_outliers(shapes, &of_common, n), whole) << c.name;
    if (!c.common) {
      EXPECT_EQ(find_structural_outliers(shapes, nullptr, n), whole) << c.name;
    }
  }
  const Value runs = parse(cases[4].items);
  EXPECT_EQ(find_structural_outliers(KeyShapes(runs.as_array()), nullptr, 10), (Indices{2, 9}));
  const Value mixed = parse(cases[7].items);
  EXPECT_EQ(find_structural_outliers(FieldIndex::build(mixed.as_array()), 10), (Indices{2, 3, 6}));
}

TEST(StructuralOutliers, FiftyOneValuesAreNotExamined) {
  // 51 distinct values plus 10 copies of one: too many to be categorical.
  std::string items = "[";
  for (int i = 0; i < 61; ++i) {
    items += (i ? "," : "") + std::string(R"({"v":)") + std::to_string(i < 51 ? i : 0) + "}";
  }
  items += "]";
  EXPECT_TRUE(find_structural_outliers(parse(items).as_array()).empty());
}

// One dominant value in runs, `others` distinct values scattered among them
// and thirty nulls (which with the dominant value cover 80% of the rows): the
// key is categorical while it has at most 50 distinct non-null values, and
// then exactly the rows of the other values are odd.
// Long values (arrays of paths) and short ones (numbers) alike.
TEST(StructuralOutliers, UpToFiftyDistinctValuesAreCounted) {
  struct Case {
    std::size_t others;
    bool long_values;
    bool examined;
  } cases[] = {
      {40, false, true}, {49, false, true}, {50, false, false},
      {40, true, true},  {49, true, true},  {50, true, false},
  };
  for (const Case& c : cases) {
    auto value = [&](std::size_t i) {
      if (!c.long_values) return std::to_string(i);
      return R"([{"status":"M","path":"openapi/spec3.sdk.)" + std::to_string(i) + R"(.json"}])";
    };
    std::string items = "[";
    Indices odd;
    std::size_t placed_others = 0, placed_nulls = 0, row = 0;
    for (std::size_t dominant = 0; dominant < 180; ++dominant) {
      auto add = [&](const std::string& v) {
        items += (row ? "," : "") + std::string(R"({"v":)") + v + "}";
        ++row;
      };
      add(value(0));
      if (dominant % 3 == 2 && placed_others < c.others) {
        odd.push_back(row);
        add(value(++placed_others));
      }
      if (dominant % 6 == 5) {
        add("null");
        ++placed_nulls;
      }
    }
    items += "]";
    ASSERT_EQ(placed_others, c.others);
    ASSERT_EQ(placed_nulls, 30u);
    const Value parsed = parse(items);
    const RowTexts texts(parsed.as_array());
    const Indices expected = c.examined ? odd : Indices{};
    EXPECT_EQ(find_structural_outliers(parsed.as_array()), expected) << c.others << " " << c.long_values;
    EXPECT_EQ(find_structural_outliers(FieldIndex::build(parsed.as_array(), &texts), parsed.as_array().size()),
              expected)
        << c.others << " " << c.long_values;
  }
}

TEST(ErrorItems, FindsFailureWordsInObjectsOnly) {
  const Value items = parse(
      R"([{"error":null},{"msg":"ERROR here"},{"msg":"aborted"},{"msg":"timeouts"},"error",[{"x":"error"}],)"
      R"({"msg":"fine"},{"msg":"Ü TIMEOUT"},{"ok":"terror"}])");
  EXPECT_EQ(find_error_items(items.as_array(), std::nullopt), (Indices{0, 1, 2, 3, 7, 8}));
  // The same from the rows' whole text, read in one pass: a word in a row that
  // is no object must not hide one in the row after it.
  EXPECT_EQ(find_error_items(items.as_array(), RowTexts(items.as_array())), (Indices{0, 1, 2, 3, 7, 8}));
  const Value mixed = parse(R"(["error",{"e":"panic"},{"f":"ok"},["fatal"],{"g":"crash","h":"abort"},{"i":"Failed"}])");
  EXPECT_EQ(find_error_items(mixed.as_array(), RowTexts(mixed.as_array())), (Indices{1, 4, 5}));
  EXPECT_EQ(find_error_items(mixed.as_array(), std::nullopt), (Indices{1, 4, 5}));

  // Given row texts are read instead of writing the rows again.
  const Value two = parse(R"([{"a":1},{"a":2}])");
  const std::vector<std::string> texts{"fine", "panic"};
  EXPECT_EQ(find_error_items(two.as_array(), std::span<const std::string>(texts)), (Indices{1}));
  const std::vector<std::string> short_texts{"fatal"};
  EXPECT_EQ(find_error_items(two.as_array(), std::span<const std::string>(short_texts)), (Indices{0}));
}

}  // namespace
