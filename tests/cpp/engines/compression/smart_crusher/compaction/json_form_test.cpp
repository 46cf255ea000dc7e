/*
 * Checks how compaction results are turned into JSON text. Single cells are formatted directly,
 * and column schemas become lists of name and type objects. Whole row arrays go through
 * compact_rows into either a "table" form or a "buckets" form. The last test asserts that
 * write_compaction_json, which writes text straight from the cells, produces the same string as
 * the compact writer applied to compaction_to_json's value form.
 */
#include "engines/compression/smart_crusher/compaction/json_form.hpp"

#include <gtest/gtest.h>

#include "engines/compression/smart_crusher/json_fixture.hpp"
#include "json/write.hpp"

namespace {

using namespace nolvex::compression;
using nolvex::json::Value;
using nolvex::json::write_compact;

Value parse(std::string_view text) { return nolvex::testing::parse_fixture(text); }

TEST(CompactionJson, CellForms) {
  // Four columns, so add_row hands back a span of four cells to fill. A plain value is written as
  // itself, MissingCell as null, a pointing cell as the value it refers to, and a CcrCell as an
  // object with its id, kind and size.
  CellRows rows(4);
  const std::span<Cell> row = rows.add_row();
  row[0] = Cell(Value(std::uint64_t{1}));
  row[1] = MissingCell{};
  const Value s("s");
  row[2] = Cell::pointing_at(s);
  row[3] = Cell(CcrCell{"0123456789ab", StringKind::Html, 2048});
  EXPECT_EQ(write_compact(Value(format_compacted_cells(rows))),
            R"([[1,null,"s",{"_ccr":"0123456789ab","_kind":"html","_size":2048}]])");
}

TEST(CompactionJson, SchemaMarksOnlyNullableColumns) {
  // The third member marks a column nullable. Only a true value adds "nullable":true, and the keys
  // come out in alphabetical order.
  const std::vector<Column> columns{{"a", "int", false}, {"b", "string", true}};
  EXPECT_EQ(write_compact(schema_to_json(columns)),
            R"([{"name":"a","type":"int"},{"name":"b","nullable":true,"type":"string"}])");
}

// In the first case, "b" is absent from the first row, so its cell becomes null and its column is
// marked nullable. In the bucket case, key "k" splits the rows. The single "b" row falls back to
// one json column named "value" that holds the whole row. A one-element array comes back
// unchanged.
TEST(CompactionJson, Forms) {
  struct Case {
    const char* rows;
    const char* json;
  } cases[] = {
      {R"([{"a":1},{"a":2,"b":"x"}])",
       R"({"_compaction":"table","_kept":2,"_rows":[[1,null],[2,"x"]],)"
       R"("_schema":[{"name":"a","type":"int"},{"name":"b","nullable":true,"type":"string"}],"_total":2})"},
      // A nested table inside a nested table: every level writes its own rows.
      {R"([{"r":[{"s":[{"t":1},{"t":2}]},{"s":[{"t":3},{"t":4}]}]},{"r":[{"s":[]},{"s":[]}]}])",
       R"({"_compaction":"table","_kept":2,"_rows":[)"
       R"([{"_compaction":"table","_kept":2,"_rows":[)"
       R"([{"_compaction":"table","_kept":2,"_rows":[[1],[2]],"_schema":[{"name":"t","type":"int"}],"_total":2}],)"
       R"([{"_compaction":"table","_kept":2,"_rows":[[3],[4]],"_schema":[{"name":"t","type":"int"}],"_total":2}]],)"
       R"("_schema":[{"name":"s","type":"json"}],"_total":2}],)"
       R"([{"_compaction":"table","_kept":2,"_rows":[[[]],[[]]],"_schema":[{"name":"s","type":"json"}],"_total":2}]],)"
       R"("_schema":[{"name":"r","type":"json"}],"_total":2})"},
      {R"([{"k":"a","a1":1,"a2":2},{"k":"a","a1":3,"a2":4},{"k":"b","b1":5,"b2":6}])",
       R"({"_buckets":[{"_key":"a","_rows":[[1,2,"a"],[3,4,"a"]],"_schema":[{"name":"a1","type":"int"},)"
       R"({"name":"a2","type":"int"},{"name":"k","type":"string"}]},)"
       R"({"_key":"b","_rows":[[{"b1":5,"b2":6,"k":"b"}]],"_schema":[{"name":"value","type":"json"}]}],)"
       R"("_compaction":"buckets","_discriminator":"k","_total":3})"},
      {R"([{"a":1}])", R"([{"a":1}])"},
  };
  // Every case runs with a default CompactionConfig.
  for (const Case& c : cases) {
    const Value rows = parse(c.rows);
    EXPECT_EQ(write_compact(compaction_to_json(compact_rows(rows.as_array(), CompactionConfig{}, nullptr, 0))),
              c.json)
        << c.rows;
  }
}

// The text written straight from the cells is the text of the value form.
TEST(CompactionJson, WrittenTextMatchesTheValueForm) {
  // These inputs cover escaped keys and strings, non-ASCII text, a very large double, nested
  // tables, buckets, a single row and an empty array.
  const char* const cases[] = {
      R"([{"a":1.5,"b\"q":"x\n\"y\u00e9"},{"a":-2,"c":[1,{"d":null}]},{"a":true}])",
      R"([{"r":[{"s":[{"t":1},{"t":2}]},{"s":[{"t":3},{"t":4}]}]},{"r":[{"s":[]},{"s":[]}]}])",
      R"([{"k":"a","a1":1,"a2":2},{"k":"a","a1":3,"a2":4},{"k":"b","b1":5,"b2":6}])",
      R"([{"p":{"x":1,"y":"2"}},{"p":{"x":3,"y":"4"}},{"q":1e300}])",
      R"([{"a":1}])",
      "[]",
  };
  for (const char* rows_text : cases) {
    const Value rows = parse(rows_text);
    const Compaction c = compact_rows(rows.as_array(), CompactionConfig{}, nullptr, 0);
    std::string written;
    write_compaction_json(c, written);
    EXPECT_EQ(written, write_compact(compaction_to_json(c))) << rows_text;
  }

  // A nested cell made without its text is written from its cells.
  const Value inner = parse(R"([{"x":"a"},{"x":"b"}])");
  // Four columns to match the four-cell rows. "m" is nullable, so its missing cell must still be
  // written as null.
  Table table{5,
              {{"n", "int", false}, {"m", "string", true}, {"r", "string", false}, {"t", "json", false}},
              CellRows(4)};
  const std::span<Cell> row = table.rows.add_row();
  row[0] = Cell(Value(std::uint64_t{1}));
  row[1] = MissingCell{};
  row[2] = Cell(CcrCell{"0123456789ab", StringKind::Base64, 4096});
  // The empty second member leaves the nested cell with no text of its own, so both writers must
  // render it from the inner compaction's cells.
  row[3] = Cell(NestedCell{
      std::make_unique<Compaction>(compact_rows(inner.as_array(), CompactionConfig{}, nullptr, 1)), {}});
  const Compaction by_hand{std::move(table)};
  std::string written = "prefix:";  // appended to, not replaced
  write_compaction_json(by_hand, written);
  EXPECT_EQ(written, "prefix:" + write_compact(compaction_to_json(by_hand)));
}

}  // namespace
