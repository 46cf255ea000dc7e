/*
 * Checks that KeyShapes, built once from an array of object rows, agrees with reading those rows
 * directly. It splits rows into runs that share one key list, numbers each key, and counts how
 * many members each key has, both by name and in byte order. The later tests hand the shapes to
 * FieldIndex::build and compact_rows_within and require the same results those functions give
 * without them. Every test walks the same fixture arrays from row_arrays.
 */
#include "engines/compression/smart_crusher/key_shapes.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engines/compression/smart_crusher/compaction/compactor.hpp"
#include "engines/compression/smart_crusher/compaction/formatter.hpp"
#include "engines/compression/smart_crusher/field_stats.hpp"
#include "engines/compression/smart_crusher/json_fixture.hpp"
#include "engines/compression/smart_crusher/row_texts.hpp"

namespace {

using namespace nolvex::compression;
using nolvex::json::Value;

Value parse(std::string_view text) { return nolvex::testing::parse_fixture(text); }

// Arrays of object rows: key lists that repeat, change and come back, empty
// rows, long keys, and more keys than the first key table holds.
std::vector<std::string> row_arrays() {
  std::vector<std::string> out = {
      R"([{"b":1,"a":2},{"b":3,"a":4},{"c":5,"b":null},{"b":6,"a":7},{},{},{"a":8}])",
      R"([{"a":1}])",
      R"([{},{},{}])",
      R"([{"a key longer than sixteen bytes":"x","k":[1,{"n":2}]},{"a key longer than sixteen bytes":"y","k":{}},{"k":"z"}])",
      R"([{"x":"1","y":true},{"x":1,"y":false},{"x":"\"q\"","z":"\u00e9"},{"x":null,"y":null,"z":0}])",
  };
  // Builds 300 rows, each with a key k(i%97) and a key w(i%5), which gives 102 distinct keys and a
  // key list that changes almost every row. For example, row 98 is {"k1":98,"w3":"v0"}.
  std::string many = "[";
  for (int i = 0; i < 300; ++i) {
    many += (i ? ",{\"k" : "{\"k") + std::to_string(i % 97) + "\":" + std::to_string(i) + ",\"w" +
            std::to_string(i % 5) + "\":\"v" + std::to_string(i % 7) + "\"}";
  }
  out.push_back(many + "]");
  return out;
}

TEST(KeyShapes, RunsKeysAndCountsAgreeWithTheRows) {
  for (const std::string& text : row_arrays()) {
    const Value v = parse(text);
    const auto rows = v.as_array();
    const KeyShapes shapes(rows);
    // Each run's keys are those of each of its rows, and a run ends where
    // the next row's keys differ.
    std::size_t r = 0;
    // runs() holds one row count per run. r advances by those counts, so the loop also proves that
    // the runs cover the rows in order with no gaps.
    for (std::size_t run = 0; run < shapes.runs().size(); ++run) {
      ASSERT_GT(shapes.runs()[run], 0u) << text;
      const auto keys = shapes.run_keys(run);
      for (std::size_t i = 0; i < shapes.runs()[run]; ++i, ++r) {
        const auto members = rows[r].as_object().members();
        ASSERT_EQ(members.size(), keys.size()) << text << " row " << r;
        for (std::size_t m = 0; m < members.size(); ++m) {
          // run_keys gives key numbers, which are turned back into text through numbers(). They
          // must match the row's members in the row's own order.
          EXPECT_EQ(shapes.numbers().key(keys[m]), members[m].first.view()) << text << " row " << r;
        }
      }
      // The last run has no following row, so the check that a new run starts on a different key
      // list only applies before the end.
      if (r < rows.size()) {
        const auto next = rows[r].as_object().members();
        bool same = next.size() == keys.size();
        for (std::size_t m = 0; same && m < next.size(); ++m) same = shapes.numbers().key(keys[m]) == next[m].first.view();
        EXPECT_FALSE(same) << text << " row " << r << " starts no new run";
      }
    }
    // The run lengths must add up to exactly the number of rows.
    EXPECT_EQ(r, rows.size()) << text;

    // std::map orders its std::string keys bytewise, so walking holding gives the order census()
    // and byte_order() are expected to follow. Each count is the number of members carrying that
    // key across all rows.
    std::map<std::string, std::uint64_t> holding;
    for (const Value& row : rows) {
      for (const auto& member : row.as_object()) ++holding[std::string(member.first.view())];
    }
    ASSERT_EQ(shapes.census().size(), holding.size()) << text;
    ASSERT_EQ(shapes.byte_order().size(), holding.size()) << text;
    std::size_t i = 0;
    for (const auto& [key, count] : holding) {
      EXPECT_EQ(shapes.census()[i].first, key) << text;
      EXPECT_EQ(shapes.census()[i].second, count) << text << " " << key;
      EXPECT_EQ(shapes.numbers().key(shapes.byte_order()[i]), key) << text;
      // members() is indexed by key number, so looking up a byte_order() entry gives that key's
      // member count.
      EXPECT_EQ(shapes.members()[shapes.byte_order()[i]], count) << text << " " << key;
      ++i;
    }
  }
}

TEST(KeyShapes, FieldIndexFromShapesIsTheIndexFromRows) {
  for (const std::string& text : row_arrays()) {
    const Value v = parse(text);
    const auto rows = v.as_array();
    const RowTexts texts(rows);
    const KeyShapes shapes(rows);
    // FieldIndex::build can take the row texts or nullptr, so both ways are compared against the
    // same build made with the shapes.
    for (const RowTexts* given : {static_cast<const RowTexts*>(nullptr), &texts}) {
      const FieldIndex plain = FieldIndex::build(rows, given);
      const FieldIndex shared = FieldIndex::build(rows, given, &shapes);
      EXPECT_EQ(shared.object_rows(), plain.object_rows()) << text;
      ASSERT_EQ(shared.fields().size(), plain.fields().size()) << text;
      for (std::size_t f = 0; f < plain.fields().size(); ++f) {
        const IndexedField& want = plain.fields()[f];
        const IndexedField& got = shared.fields()[f];
        EXPECT_EQ(got.name, want.name) << text;
        ASSERT_EQ(got.occurrences.size(), want.occurrences.size()) << text << " " << want.name;
        for (std::size_t o = 0; o < want.occurrences.size(); ++o) {
          EXPECT_EQ(got.occurrences[o].element, want.occurrences[o].element) << text << " " << want.name;
          EXPECT_EQ(got.occurrences[o].value, want.occurrences[o].value) << text << " " << want.name;
          // Comparing data pointers requires each occurrence's text to point into the same
          // storage, not just to hold equal characters.
          EXPECT_EQ(got.occurrences[o].text.data(), want.occurrences[o].text.data()) << text << " " << want.name;
          EXPECT_EQ(got.occurrences[o].text.size(), want.occurrences[o].text.size()) << text << " " << want.name;
        }
      }
    }
  }
}

TEST(KeyShapes, CompactionFromShapesIsTheCompactionFromRows) {
  const CsvSchemaFormatter formatter;
  for (const std::string& text : row_arrays()) {
    const Value v = parse(text);
    const auto rows = v.as_array();
    const KeyShapes shapes(rows);
    // The first budget is far larger than any fixture's output. The budget of 40 is small enough
    // that compaction may give no result, so both calls must agree on whether a result exists at
    // all.
    for (const std::uint64_t budget : {std::uint64_t{1} << 30, std::uint64_t{40}}) {
      const auto plain = compact_rows_within(rows, CompactionConfig{}, nullptr, budget);
      const auto shared = compact_rows_within(rows, CompactionConfig{}, nullptr, budget, &shapes);
      ASSERT_EQ(shared.has_value(), plain.has_value()) << text << " within " << budget;
      if (!plain) continue;
      EXPECT_EQ(shared->form_name(), plain->form_name()) << text;
      EXPECT_EQ(shared->text_floor, plain->text_floor) << text;
      EXPECT_EQ(formatter.format(*shared), formatter.format(*plain)) << text;
    }
  }
}

}  // namespace
