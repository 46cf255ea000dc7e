#include "engines/compression/smart_crusher/compaction/compactor.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "engines/compression/smart_crusher/compaction/formatter.hpp"
#include "engines/compression/smart_crusher/compaction/text_floors.hpp"
#include "engines/compression/smart_crusher/row_texts.hpp"
#include "hash/content_hash.hpp"
#include "engines/compression/smart_crusher/json_fixture.hpp"

namespace {

using namespace nolvex::compression;
using nolvex::json::Value;

Value parse(std::string_view text) { return nolvex::testing::parse_fixture(text); }

std::span<const nolvex::json::Value> rows_of(const Value& v) { return v.as_array(); }

// Whether compact_rows_within keeps the rows' table within `len`, asked with
// the rows' compact texts (which bound nested values in place of walking
// them) and without: the two must agree on a table that fits.
bool fits_both_ways(const Value& v, const CompactionConfig& config, std::uint64_t len) {
  const RowTexts texts(rows_of(v));
  const bool with_texts = compact_rows_within(rows_of(v), config, nullptr, len, nullptr, &texts).has_value();
  const bool without = compact_rows_within(rows_of(v), config, nullptr, len).has_value();
  EXPECT_EQ(with_texts, without);
  return with_texts && without;
}

// The cells of a compaction borrow from the rows it was made of, so the
// document travels with it: the base comes first, built before the
// compaction and destroyed after it, and sits on the heap so moving the pair
// moves no row.
struct Document {
  std::unique_ptr<const Value> rows;
};
struct Compacted : Document, Compaction {};

Compacted compact(std::string_view rows_json, nolvex::ccr::CcrStore* store = nullptr, std::uint64_t depth = 0) {
  auto rows = std::make_unique<const Value>(parse(rows_json));
  Compaction made = compact_rows(rows_of(*rows), CompactionConfig{}, store, depth);
  return Compacted{{std::move(rows)}, std::move(made)};
}

const Table& table_of(const Compaction& c) {
  EXPECT_TRUE(std::holds_alternative<Table>(c.form)) << "not a table";
  return std::get<Table>(c.form);
}

std::string schema(const std::vector<Column>& columns) {
  std::string out;
  for (const Column& c : columns) {
    if (!out.empty()) out += ",";
    out += c.name + ":" + c.type + (c.nullable ? "?" : "");
  }
  return out;
}

std::string schema_of(std::string_view rows) {
  const auto c = compact(rows);
  return schema(table_of(c).columns);
}

TEST(CompactRows, GuardsGiveTheRowsBack) {
  struct Case {
    const char* rows;
    std::uint64_t depth;
  } cases[] = {
      {"[]", 0},
      {R"([{"a":1}])", 0},
      {R"([{"a":1},"x",{"a":2}])", 0},
      {R"([{"a":1},{"a":2}])", 50},
  };
  for (const Case& c : cases) {
    auto out = compact(c.rows, nullptr, c.depth);
    ASSERT_TRUE(out.is_uncompacted()) << c.rows;
    EXPECT_EQ(std::get<Uncompacted>(out.form).rows, parse(c.rows)) << c.rows;
    EXPECT_EQ(out.form_name(), "");
  }
  EXPECT_FALSE(compact(R"([{"a":1},{"a":2}])", nullptr, 49).is_uncompacted());
}

TEST(CompactRows, RowsWithoutKeysMakeAnEmptyTable) {
  const auto out = compact("[{},{},{}]");
  const Table& t = table_of(out);
  EXPECT_EQ(t.total, 3u);
  EXPECT_TRUE(t.columns.empty());
  ASSERT_EQ(t.rows.size(), 3u);
  for (const CellRow row : t.rows) EXPECT_TRUE(row.empty());
  EXPECT_EQ(out.form_name(), "table");
}

TEST(CompactRows, ColumnTypesAndNullability) {
  struct Case {
    const char* rows;
    const char* schema;
  } cases[] = {
      {R"([{"a":null},{"a":null}])", "a:string?"},
      {R"([{"a":1},{"a":2.5}])", "a:json"},
      {R"([{"a":1},{"a":null}])", "a:int?"},
      {R"([{"a":1},{"a":-3}])", "a:int"},
      {R"([{"a":3.0},{"a":1e3},{"a":-0}])", "a:float"},
      {R"([{"a":true},{"a":false}])", "a:bool"},
      {R"([{"a":"x"},{"a":[1]}])", "a:json"},
      {R"([{"a":{"x":1}},{"a":[1]}])", "a:json"},
      {R"([{"a":18446744073709551615},{"a":18446744073709551616}])", "a:json"},
      // Column order: rows carrying the key, then key bytes.
      {R"([{"b":1,"a":1,"c":1},{"b":1,"a":1}])", "a:int,b:int,c:int?"},
      {R"([{"id":1,"name":"a"},{"id":2}])", "id:int,name:string?"},
  };
  for (const Case& c : cases) EXPECT_EQ(schema_of(c.rows), c.schema) << c.rows;
}

// Neighbouring rows whose keys differ in one byte do not share a layout, at
// any key length and any place of the byte.
TEST(CompactRows, KeysOneByteApartAreTwoColumns) {
  for (std::size_t len = 1; len <= 40; ++len) {
    for (const std::size_t at : {std::size_t{0}, len / 2, len - 1}) {
      std::string a(len, 'k'), b(len, 'k');
      b[at] = 'j';
      const std::string rows = "[{\"" + a + "\":1,\"z\":1},{\"" + b + "\":2,\"z\":2},{\"" + a + "\":3,\"z\":3}]";
      EXPECT_EQ(schema_of(rows), "z:int," + a + ":int?," + b + ":int?") << len << " " << at;
    }
  }
}

// Past a few keys, keys are looked up by an index instead of a scan: the
// columns and the cells under them stay where they belong.
TEST(CompactRows, ManyKeysKeepTheirColumns) {
  std::string rows = "[";
  for (int r = 0; r < 30; ++r) {
    rows += r ? ",{" : "{";
    for (int j = 24 - r % 5; j >= 0; --j) {
      rows += "\"k" + std::string(j < 10 ? "0" : "") + std::to_string(j) + "\":" + std::to_string(r * 100 + j);
      rows += j ? "," : "}";
    }
  }
  rows += "]";
  std::string expected;
  for (int j = 0; j <= 20; ++j) expected += "k" + std::string(j < 10 ? "0" : "") + std::to_string(j) + ":int,";
  expected += "k21:int?,k22:int?,k23:int?,k24:int?";
  const auto c = compact(rows);
  const Table& t = table_of(c);
  EXPECT_EQ(schema(t.columns), expected);
  ASSERT_EQ(t.rows.size(), 30u);
  EXPECT_EQ(*t.rows[3][21].value(), Value(321));
  EXPECT_TRUE(t.rows[3][22].is_missing());
  EXPECT_EQ(*t.rows[25][24].value(), Value(2524));
  EXPECT_EQ(*t.rows[29][7].value(), Value(2907));
}

TEST(CompactRows, KeyCountOrder) {
  std::vector<std::pair<std::string_view, std::uint64_t>> keys{{"b", 10}, {"a", 10}, {"c", 7}, {"d", 11}};
  std::stable_sort(keys.begin(), keys.end(), key_count_order);
  EXPECT_EQ(keys[0].first, "d");
  EXPECT_EQ(keys[1].first, "a");
  EXPECT_EQ(keys[2].first, "b");
  EXPECT_EQ(keys[3].first, "c");
}

// Rows whose keys differ except a string "kind": `groups` gives the number of
// rows per kind, each kind with four keys of its own.
std::string kinds(const std::vector<std::pair<std::string, int>>& groups, std::string_view key = "kind") {
  std::string out = "[";
  int serial = 0;
  for (const auto& [name, count] : groups) {
    for (int i = 0; i < count; ++i) {
      if (out.size() > 1) out += ",";
      out += "{\"" + std::string(key) + "\":\"" + name + "\"";
      for (int j = 0; j < 4; ++j) out += ",\"" + name + std::to_string(j) + "\":" + std::to_string(serial++);
      out += "}";
    }
  }
  return out + "]";
}

TEST(CompactRows, BucketsOnTheDiscriminator) {
  auto out = compact(kinds({{"b", 3}, {"a", 3}}));
  ASSERT_TRUE(std::holds_alternative<Buckets>(out.form));
  const Buckets& b = std::get<Buckets>(out.form);
  EXPECT_EQ(out.form_name(), "buckets");
  EXPECT_EQ(b.total, 6u);
  EXPECT_EQ(b.discriminator, "kind");
  ASSERT_EQ(b.buckets.size(), 2u);
  EXPECT_EQ(b.buckets[0].key, Value("a"));
  EXPECT_EQ(schema(b.buckets[0].columns), "a0:int,a1:int,a2:int,a3:int,kind:string");
  EXPECT_EQ(b.buckets[0].rows.size(), 3u);
  EXPECT_EQ(b.buckets[1].key, Value("b"));
}

TEST(CompactRows, DiscriminatorLimits) {
  auto discriminated = [](const std::string& rows) {
    return std::holds_alternative<Buckets>(compact(rows).form);
  };
  std::vector<std::pair<std::string, int>> seven, eight, nine;
  for (int i = 0; i < 7; ++i) seven.emplace_back(std::string(1, char('a' + i)), i == 0 ? 4 : 1);
  for (int i = 0; i < 8; ++i) eight.emplace_back(std::string(1, char('a' + i)), i == 0 ? 4 : 1);
  for (int i = 0; i < 9; ++i) nine.emplace_back(std::string(1, char('a' + i)), 3);
  EXPECT_TRUE(discriminated(kinds(seven)));    // 7 values over 10 rows
  EXPECT_FALSE(discriminated(kinds(eight)));   // 8 over 11 is above 0.7
  EXPECT_FALSE(discriminated(kinds(nine)));    // more than max_distinct
  // Two different values of the only shared key over two rows: no split.
  EXPECT_FALSE(discriminated(kinds({{"a", 1}, {"b", 1}})));
}

TEST(CompactRows, DiscriminatorTies) {
  // "k1" and "k2" both split into 3 groups: the first in byte order wins; a
  // key with more groups wins over an earlier one.
  std::string three_three = "[", three_four = "[";
  for (int i = 0; i < 12; ++i) {
    std::string own = ",\"u" + std::to_string(i) + "\":1,\"v" + std::to_string(i) + "\":1";
    const std::string a(1, char('a' + i % 3)), b(1, char('a' + (i / 4) % 3)), c(1, char('a' + i % 4));
    if (i) three_three += ",", three_four += ",";
    three_three += "{\"k2\":\"" + a + "\",\"k1\":\"" + b + "\"" + own + "}";
    three_four += "{\"k1\":\"" + a + "\",\"k2\":\"" + c + "\"" + own + "}";
  }
  three_three += "]";
  three_four += "]";
  EXPECT_EQ(std::get<Buckets>(compact(three_three).form).discriminator, "k1");
  EXPECT_EQ(std::get<Buckets>(compact(three_four).form).discriminator, "k2");
}

TEST(CompactRows, SingleRowBucketFallsBackToValueColumn) {
  auto out = compact(kinds({{"a", 5}, {"b", 4}, {"c", 1}}));
  const Buckets& b = std::get<Buckets>(out.form);
  ASSERT_EQ(b.buckets.size(), 3u);
  EXPECT_EQ(schema(b.buckets[2].columns), "value:json");
  ASSERT_EQ(b.buckets[2].rows.size(), 1u);
  EXPECT_EQ(*b.buckets[2].rows[0][0].value(), parse(R"({"kind":"c","c0":36,"c1":37,"c2":38,"c3":39})"));
}

TEST(CompactRows, SpreadsUniformObjectColumns) {
  struct Case {
    const char* rows;
    const char* schema;
  } cases[] = {
      {R"([{"id":1,"user":{"id":7,"name":"a"}},{"id":2},{"id":3,"user":{"id":8,"name":"b"}}])",
       "id:int,user.id:int?,user.name:string?"},
      // One object with a third key, seven keys, only empty objects: not spread.
      {R"([{"u":{"a":1,"b":2}},{"u":{"a":1,"b":2,"c":3}}])", "u:json"},
      {R"([{"u":{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7}},{"u":{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7}}])",
       "u:json"},
      {R"([{"u":{}},{"u":{}}])", "u:json"},
      {R"([{"u.v":{"a":1}},{"u.v":{"a":2}}])", "u.v:json"},
      {R"([{"u":{"a":1}},{"u":null}])", "u:json?"},
      // Strings holding objects are parsed first, then spread by their members.
      {R"([{"p":"{\"x\":1,\"y\":\"a\"}"},{"p":"{\"x\":2,\"y\":\"b\"}"}])", "p.x:int,p.y:string"},
      {R"([{"u":{"a":1,"b":null}},{"u":{"a":2.5,"b":null}}])", "u.a:json,u.b:string?"},
      // A dotted key that a spread column would repeat keeps its object whole;
      // one that no spread column is named after does not.
      {R"([{"u":{"a":1,"b":2},"u.b":3},{"u":{"a":4,"b":5},"u.b":6}])", "u:json,u.b:int"},
      {R"([{"u":{"a":1},"u.a.x":3,"v":{"k":1},"v.k":2},{"u":{"a":4},"u.a.x":6,"v":{"k":1},"v.k":2}])",
       "u.a:int,u.a.x:int,v:json,v.k:int"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(schema_of(c.rows), c.schema) << c.rows;
  }
  const auto t_c = compact(cases[0].rows);
  const Table& t = table_of(t_c);
  EXPECT_TRUE(t.rows[1][1].is_missing());
  EXPECT_TRUE(t.rows[1][2].is_missing());
  EXPECT_EQ(*t.rows[2][2].value(), Value("b"));
}

TEST(CompactRows, ArraysOfObjectsNest) {
  const auto t_c = compact(
      R"([{"a":[{"x":1}],"b":[{"x":1},{"x":2}],"c":"[{\"x\":1},{\"x\":2}]","d":"[1, 2]"},)"
      R"({"a":[],"b":[{"x":3},"s"],"c":"[{\"x\":3}]","d":"{}"}])");
  const Table& t = table_of(t_c);
  EXPECT_EQ(schema(t.columns), "a:json,b:json,c:string,d:string");
  EXPECT_EQ(*t.rows[0][0].value(), parse(R"([{"x":1}])"));
  ASSERT_TRUE(t.rows[0][1].nested() != nullptr);
  EXPECT_EQ(t.rows[0][1].nested()->compaction->form_name(), "table");
  EXPECT_TRUE(t.rows[0][2].nested() != nullptr);
  EXPECT_EQ(*t.rows[0][3].value(), parse("[1,2]"));  // the parsed value takes the string's place
  EXPECT_EQ(*t.rows[1][1].value(), parse(R"([{"x":3},"s"])"));
  EXPECT_EQ(*t.rows[1][2].value(), parse(R"([{"x":3}])"));
}

TEST(CompactRows, NestingStopsAtTheDepthLimit) {
  // At depth 49 the nested call runs at 50 and keeps its rows as they are.
  const auto t_c = compact(R"([{"a":[{"x":1},{"x":2}]},{"a":[{"x":3},{"x":4}]}])", nullptr, 49);
  const Table& t = table_of(t_c);
  const Compaction& inner = *t.rows[0][0].nested()->compaction;
  EXPECT_TRUE(inner.is_uncompacted());
}

TEST(CompactRows, LongStringsMoveIntoTheStore) {
  nolvex::ccr::CcrStore store;
  const std::string long_text(300, 'q'), short_text(256, 'q');
  const std::string rows = R"([{"t":")" + long_text + R"("},{"t":")" + short_text + R"("}])";
  const auto t_c = compact(rows, &store);
  const Table& t = table_of(t_c);
  ASSERT_TRUE(t.rows[0][0].stored() != nullptr);
  const CcrCell& ref = *t.rows[0][0].stored();
  EXPECT_EQ(ref.key, nolvex::hash::content_hash12(long_text));
  EXPECT_EQ(ref.kind, StringKind::String);
  EXPECT_EQ(ref.size, 300u);
  EXPECT_EQ(*t.rows[1][0].value(), Value(short_text));
  EXPECT_EQ(store.size_for_test(), 1u);
  EXPECT_EQ(store.get_for_test(ref.key)->content, long_text);
  EXPECT_EQ(store.get_for_test(ref.key)->kind, nolvex::ccr::kKindDefault);

  // Without a store the cell is the same and nothing is written.
  const auto again_c = compact(rows, nullptr);
  const Table& again = table_of(again_c);
  EXPECT_EQ(again.rows[0][0].stored()->key, ref.key);
}

// Long strings of the rows and of tables nested in them, and of an abandoned
// compaction: each cell is keyed by its text's hash before a nested table's
// text is written, and the store receives the texts in the order the output
// shows them, so a small store keeps exactly the last ones.
TEST(CompactRows, LongStringsOfNestedTablesAreKeyedAndStoredInTextOrder) {
  const auto text_of = [](char c, int i) { return std::string(260 + i, c); };
  std::vector<std::string> order;  // columns in key order: n (nested a, b) before t
  std::string rows = "[";
  for (int i = 0; i < 6; ++i) {
    const std::string a = text_of('a', i), b = text_of('b', i), t = text_of('t', i);
    rows += (i ? "," : "") + std::string(R"({"n":[{"u":")") + a + R"("},{"u":")" + b + R"("}],"t":")" + t + R"("})";
    order.insert(order.end(), {a, b, t});
  }
  rows += "]";
  std::uint64_t now = 0;
  nolvex::ccr::CcrStore store(4, [&now] { return now++; });
  const auto t_c = compact(rows, &store);
  const Table& t = table_of(t_c);
  ASSERT_EQ(schema(t.columns), "n:json,t:string");
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const CcrCell* top = t.rows[r][1].stored();
    ASSERT_NE(top, nullptr) << r;
    EXPECT_EQ(top->key, nolvex::hash::content_hash12(order[3 * r + 2])) << r;
    const NestedCell* nested = t.rows[r][0].nested();
    ASSERT_NE(nested, nullptr) << r;
    const Table& inner = table_of(*nested->compaction);
    for (std::size_t k = 0; k < 2; ++k) {
      const std::string key = nolvex::hash::content_hash12(order[3 * r + k]);
      EXPECT_EQ(inner.rows[k][0].stored()->key, key) << r << " " << k;
      EXPECT_NE(nested->json.find(key), std::string::npos) << r << " " << k;
    }
  }
  EXPECT_EQ(store.size_for_test(), 4u);
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(store.get_for_test(nolvex::hash::content_hash12(order[i])).has_value(), i + 4 >= order.size()) << i;
  }

  // A compaction given up part way has stored what it moved out so far,
  // each text under its own hash.
  nolvex::ccr::CcrStore given_up;
  const Value v = parse(rows);
  EXPECT_FALSE(compact_rows_within(rows_of(v), CompactionConfig{}, &given_up, 200).has_value());
  for (const std::string& text : order) {
    if (auto entry = given_up.get_for_test(nolvex::hash::content_hash12(text))) {
      EXPECT_EQ(entry->content, text);
    }
  }
}

TEST(CompactRows, GivesUpOnTablesThatCannotFitTheBudget) {
  // 200 rows with one distinct key each: 200 columns, 199 separators per row.
  std::string rows = "[";
  for (int i = 0; i < 200; ++i) rows += (i ? ",{\"k" : "{\"k") + std::to_string(i) + "\":" + std::to_string(i) + "}";
  rows += "]";
  const Value v = parse(rows);
  EXPECT_FALSE(compact_rows_within(rows_of(v), CompactionConfig{}, nullptr, 30000).has_value());
  auto unbounded = compact_rows_within(rows_of(v), CompactionConfig{}, nullptr, 1u << 30);
  ASSERT_TRUE(unbounded.has_value());
  EXPECT_EQ(table_of(*unbounded).columns.size(), 200u);

  // The same guard holds for tables nested in cells.
  const Value nested = parse(R"([{"a":)" + rows + R"(},{"a":[{"x":1},{"x":2}]}])");
  EXPECT_FALSE(compact_rows_within(rows_of(nested), CompactionConfig{}, nullptr, 30000).has_value());
}

// The limit is checked while the rows are built: a table that fits is kept at
// exactly its text's length, and one whose strings alone pass the limit is not.
TEST(CompactRows, RowsBuiltPastTheLimitGiveUp) {
  const std::string long_text(300, 'w');
  const char* const cases[] = {
      R"([{"a":"x,y","b":"q\"uote"},{"a":"plain","b":""},{"a":"","b":"line\nbreak"}])",
      R"([{"n":[{"s":"abc","t":[{"u":"v"},{"u":"w"}]},{"s":"de","t":[]}]},{"n":[{"s":"f"},{"s":"g"}]}])",
      R"([{"o":{"x":"1","y":"22"}},{"o":{"x":"333","y":"4"}},{"o":{"x":"5","y":"6"}}])",
      R"([{"j":"[{\"x\":\"aa\"},{\"x\":\"bb\"}]"},{"j":"{\"k\":\"v\"}"}])",
      R"([{"k":"a","v":"one"},{"k":"a","v":"two"},{"k":"b","w":"three"}])",
      // Numbers, booleans, nulls, arrays and unspread objects at their shortest.
      R"([{"i":0,"f":1.0,"b":true,"z":null,"a":[],"o":{}},{"i":-7,"f":-0.0,"b":false,"a":[1,"x",null],"o":{"k":[true]}}])",
      R"([{"o":{"a":{"b":"c"},"d":[{"e":1}],"f":null}},{"o":{"a":{},"d":[],"f":2}}])",
      R"([{"o":{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7}},{"o":{"a":"1","b":"2","c":"3","d":"4","e":"5","f":"6","g":"7"}}])",
      R"([{"o":{"x":1}},{"o":"s"},{"o":{"x":[[[[]]]]}}])",
      // One column, so that all but its type name is at its shortest.
      R"([{"f":1.0},{"f":2.5},{"f":0.5}])",
      R"([{"i":-1},{"i":10},{"i":0}])",
      R"([{"b":true},{"b":false},{"b":true}])",
      R"([{"a":["x"]},{"a":[]},{"a":[null,1]}])",
  };
  std::vector<std::string> inputs(std::begin(cases), std::end(cases));
  inputs.push_back(R"([{"s":")" + long_text + R"("},{"s":"short"}])");
  const CsvSchemaFormatter formatter;
  for (const std::string& text : inputs) {
    const Value v = parse(text);
    const std::uint64_t len =
        formatter.format(compact_rows(rows_of(v), CompactionConfig{}, nullptr, 0)).size();
    const auto within = compact_rows_within(rows_of(v), CompactionConfig{}, nullptr, len);
    ASSERT_TRUE(within.has_value()) << text;
    EXPECT_TRUE(fits_both_ways(v, CompactionConfig{}, len)) << text;
    if (std::holds_alternative<Table>(within->form)) {
      EXPECT_GT(within->text_floor, 0u) << text;
      EXPECT_LE(within->text_floor, len) << text;
    }
  }

  std::string rows = "[";
  for (int i = 0; i < 50; ++i) rows += (i ? ",{\"s\":\"" : "{\"s\":\"") + std::string(40, 'a' + i % 26) + "\"}";
  rows += "]";
  const Value v = parse(rows);
  EXPECT_FALSE(compact_rows_within(rows_of(v), CompactionConfig{}, nullptr, 1000).has_value());
  EXPECT_TRUE(compact_rows_within(rows_of(v), CompactionConfig{}, nullptr, 4000).has_value());
}

// Rows of every kind of cell: missing keys, nested arrays of objects (some
// of more than one key list, some to be split into buckets), objects to
// spread, long strings, strings that hold documents, and texts to quote.
class RowMaker {
 public:
  // Without `escapes`, no key or string needs one.
  explicit RowMaker(std::uint64_t seed, bool escapes = true) : state_(seed * 2654435761u + 1), escapes_(escapes) {}

  std::string rows(int depth) { return rows(depth, 2 + static_cast<int>(pick(6))); }
  std::string rows(int depth, int n) {
    const int keys = 1 + pick(5);
    const bool ragged = pick(2) == 0;
    std::string out = "[";
    for (int r = 0; r < n; ++r) {
      if (r > 0) out += ",";
      out += "{";
      bool first = true;
      for (int k = 0; k < keys; ++k) {
        if (ragged && pick(3) == 0) continue;
        if (!first) out += ",";
        first = false;
        out += escapes_ ? kKeys[k] : kPlainKeys[k];
        out += ":";
        out += value(depth);
      }
      out += "}";
    }
    return out + "]";
  }

 private:
  static constexpr const char* kKeys[] = {R"("a")", R"("kind")", R"("c.d")", R"("x,y")", R"("q\"")"};
  static constexpr const char* kPlainKeys[] = {R"("a")", R"("kind")", R"("c.d")", R"("x,y")", R"("q'")"};

  std::string value(int depth) {
    switch (pick(depth < 3 ? 18 : 14)) {
      case 0: return "null";
      case 1: return pick(2) ? "true" : "false";
      case 2: return std::to_string(static_cast<int>(pick(2000)) - 1000);
      case 3: return pick(2) ? "1.5" : "-0.0";
      case 4: return R"("plain")";
      case 5: return escapes_ ? R"("with, comma and \"quotes\"\nand a line")" : R"("with, comma and 'quotes'")";
      case 6: return pick(2) ? R"("k1")" : R"("k2")";
      case 7: {
        std::string text = "\"";
        for (std::uint64_t i = 125 + pick(10); i > 0; --i) text += pick(2) ? "ww" : escapes_ ? "\\\"" : "w,";
        return text + "\"";
      }
      case 8: return pick(4) ? R"("[1]")" : escapes_ ? R"(" [{\"x\":1},{\"x\":\"two\"}]")" : R"(" [2,[]]")";
      case 9: return pick(4) ? R"("text")" : escapes_ ? R"("{\"m\":1,\"n\":[]}")" : R"("{}")";
      case 10: return pick(2) ? R"({"id":1,"name":"n"})" : R"({"id":"2","name":null})";
      case 11: return pick(2) ? "[1,\"s\",null]" : "[]";
      // Objects that hold containers beside scalars of every kind.
      case 12: return pick(2) ? R"({"f":1.25,"t":[1,"s",{"u":null}],"z":false})" : R"({"i":-70,"o":{"p":[[]]},"t":[]})";
      case 13: return pick(2) ? R"({"r":[{"x":1},{"x":2}],"s":"s"})" : R"({"n":{"m":{"l":"deep"}},"s":"text"})";
      default: return rows(depth + 1);
    }
  }

  std::uint64_t pick(std::uint64_t below) {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return (state_ >> 33) % below;
  }

  std::uint64_t state_;
  bool escapes_;
};

// Giving up early must never drop a table whose text would have fitted: each
// table is asked for at exactly its text's length.
TEST(CompactRows, EarlyBoundsNeverRejectATableThatFits) {
  std::vector<CompactionConfig> configs(5);
  configs[1].min_rows = 3;
  configs[2].string_offload.min_len = 20;
  configs[3].max_flatten_keys = 1;
  configs[4].min_uniform_ratio = 0.95;
  const CsvSchemaFormatter formatter;
  for (std::uint64_t seed = 0; seed < 300; ++seed) {
    RowMaker maker(seed);
    const std::string text = maker.rows(0);
    const Value v = parse(text);
    for (const CompactionConfig& config : configs) {
      const std::uint64_t len = formatter.format(compact_rows(rows_of(v), config, nullptr, 0)).size();
      ASSERT_TRUE(compact_rows_within(rows_of(v), config, nullptr, len).has_value()) << text;
    }
  }
  // Rows with no escape, whose containers are bounded by their texts.
  for (std::uint64_t seed = 0; seed < 150; ++seed) {
    const Value v = parse(RowMaker(seed, false).rows(0));
    for (const CompactionConfig& config : configs) {
      const std::uint64_t len = formatter.format(compact_rows(rows_of(v), config, nullptr, 0)).size();
      ASSERT_TRUE(fits_both_ways(v, config, len)) << seed;
    }
  }
}

// Long arrays whose first rows are the heaviest: the bounds go on past the
// rows they sample, and take the nested tables last, after every other cell.
TEST(CompactRows, BoundsPastTheirSampleHoldForLongArrays) {
  const auto row = [](int i, bool heavy) {
    const std::string word = heavy ? std::string(30, 'h') : "l" + std::to_string(i % 7);
    const std::string item = R"({"w":")" + word + R"(","x":)" + std::to_string(i) + "}";
    return R"({"id":)" + std::to_string(i) + R"(,"items":[)" + item + "," + item + R"(],"meta":{"f":1.5,"s":")" +
           word + R"(","t":[)" + std::to_string(i) + R"(,"u"],"z":{"n":null}},"tags":["a",")" + word + R"("]})";
  };
  const CsvSchemaFormatter formatter;
  for (const int n : {65, 100, 300, 1000}) {
    for (const int heavy : {0, 64, 80}) {
      std::string text = "[";
      for (int i = 0; i < n; ++i) text += (i ? "," : "") + row(i, i < heavy);
      text += "]";
      const Value v = parse(text);
      const std::uint64_t len = formatter.format(compact_rows(rows_of(v), CompactionConfig{}, nullptr, 0)).size();
      EXPECT_TRUE(fits_both_ways(v, CompactionConfig{}, len)) << n << " rows, " << heavy << " heavy";
    }
  }
}

// Tables whose bounds come within a few bytes of their texts: nested tables
// and buckets of numbers, down to and past the depth limit, where a misjudged
// fixed text would reject them.
TEST(CompactRows, EarlyBoundsHoldForTightTables) {
  std::vector<std::string> inputs = {
      R"([{"n":[{"x":1},{"x":22}]},{"n":[{"x":333},{"x":4}]}])",
      R"([{"n":[{"x":1,"y":[{"z":5},{"z":6}]},{"x":2,"y":[{"z":7},{"z":8}]}]},{"n":[{"x":3},{"x":4}]}])",
  };
  // Nested rows split into buckets, far shorter than their table would be.
  std::string split = "[";
  for (int i = 0; i < 20; ++i) {
    const std::string p = i < 10 ? "p" : "q";
    split += std::string(i ? "," : "") + R"({"kind":")" + p + "\"";
    for (int k = 1; k <= 4; ++k) split += ",\"" + p + std::to_string(k) + "\":" + std::to_string(k);
    split += "}";
  }
  split += "]";
  inputs.push_back(R"([{"n":)" + split + R"(},{"n":)" + split + "}]");
  std::string deep = R"([{"x":1},{"x":2}])";
  for (int level = 0; level < 55; ++level) deep = R"([{"a":)" + deep + R"(},{"a":[]}])";
  inputs.push_back(deep);
  const CsvSchemaFormatter formatter;
  for (const std::string& text : inputs) {
    const Value v = parse(text);
    const std::uint64_t len = formatter.format(compact_rows(rows_of(v), CompactionConfig{}, nullptr, 0)).size();
    EXPECT_TRUE(fits_both_ways(v, CompactionConfig{}, len)) << text;
  }
}

// Nested arrays that rows repeat are bounded once per compact text: the bound
// with the rows' texts (whose escapes leave every other cell to the walk) must
// be the walk's at every limit, around the limit where it flips most of all.
// The arrays tell apart only by a string's first byte (one that may open a
// document bounds to nothing), a key, an element, or a nested table inside.
TEST(TextFloors, RepeatedNestedArraysAreBoundedAsTheWalkBoundsThem) {
  const std::vector<std::string> files = {
      R"([{"p":"spec.json","s":"M"},{"p":"spec.yaml","s":"M"}])",
      R"([{"p":"{spec.json","s":"M"},{"p":"spec.yaml","s":"M"}])",
      R"([{"p":"xspec.json","s":"M"},{"p":"spec.yaml","s":"M"}])",
      R"([{"p":"spec.json","t":"M"},{"p":"spec.yaml","s":"M"}])",
      R"([{"p":"spec.json","s":"M"},{"p":"spec.yaml","s":"M"},{"p":"more","s":"D"}])",
      R"([{"p":"x","s":[{"q":1},{"q":22}]},{"p":"y","s":"M"}])",
  };
  const CompactionConfig config;
  for (const int n : {20, 200}) {
    for (const int run : {1, 3}) {
      std::string text = "[";
      for (int i = 0; i < n; ++i) {
        text += (i ? "," : "") + std::string(R"({"files":)") + files[(i / run) % files.size()] +
                R"(,"id":)" + std::to_string(i) + R"(,"note":"line\none"})";
      }
      text += "]";
      const Value v = parse(text);
      const RowTexts texts(rows_of(v));
      const auto walked = [&](std::uint64_t len) { return floors_fit(config, rows_of(v), 0, 0, len); };
      std::uint64_t low = 0, high = std::uint64_t{1} << 24;
      while (low < high) {
        const std::uint64_t mid = (low + high) / 2;
        walked(mid) ? high = mid : low = mid + 1;
      }
      ASSERT_GT(low, 100u) << text;
      std::vector<std::uint64_t> limits = {0, low / 2, 2 * low};
      for (std::uint64_t len = low - 100; len <= low + 100; ++len) limits.push_back(len);
      for (const std::uint64_t len : limits) {
        EXPECT_EQ(floors_fit(config, rows_of(v), 0, 0, len, &texts), walked(len)) << n << " rows, run " << run
                                                                                   << ", limit " << len;
      }
    }
  }
}

}  // namespace
