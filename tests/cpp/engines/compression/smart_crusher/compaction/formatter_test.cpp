/*
 * Checks the text CsvSchemaFormatter writes for each form a compaction can take. A table is a
 * header "[count]{name:type,...}" followed by one comma-separated line per row. Buckets add
 * "__buckets:" and "__key:" lines before each bucket's table. Rows that stay uncompacted come out
 * as compact JSON. Cells follow CSV quoting, in which a quote is doubled, and each result is
 * checked against a plain reference at every length and every place of a special character,
 * because the formatter scans and copies text in blocks.
 */
#include "engines/compression/smart_crusher/compaction/formatter.hpp"

#include <gtest/gtest.h>

#include "hash/content_hash.hpp"
#include "engines/compression/smart_crusher/json_fixture.hpp"

namespace {

using namespace nolvex::compression;
using nolvex::json::Value;

Value parse(std::string_view text) { return nolvex::testing::parse_fixture(text); }

// Compacts with the default config, no store and depth 0, so the expected texts below depend only
// on the rows given.
std::string csv(std::string_view rows_json) {
  const Value rows = parse(rows_json);
  return CsvSchemaFormatter{}.format(compact_rows(rows.as_array(), CompactionConfig{}, nullptr, 0));
}

TEST(CsvSchemaFormatter, NameAndLength) {
  const CsvSchemaFormatter f;
  EXPECT_EQ(f.name(), "csv-schema");
  const Value rows = parse(R"([{"a":"é"},{"a":"x"}])");
  const Compaction c = compact_rows(rows.as_array(), CompactionConfig{}, nullptr, 0);
  EXPECT_EQ(f.format(c), "[2]{a:string}\né\nx\n");
  // formatted_len must agree with the written text: the header plus newline is 14 bytes, "é" plus
  // newline is 3 and "x" plus newline is 2, giving 19.
  EXPECT_EQ(f.formatted_len(c), f.format(c).size());
  EXPECT_EQ(f.formatted_len(c), 19u);  // "é" counts two bytes
}

TEST(CsvSchemaFormatter, Tables) {
  struct Case {
    const char* rows;
    const char* text;
  } cases[] = {
      {R"([{"id":1,"name":"a"},{"id":2}])", "[2]{id:int,name:string?}\n1,a\n2,\n"},
      {"[{},{},{}]", "[3]{}\n\n\n\n"},
      // An empty string, a null and a missing key all leave the field empty.
      {R"([{"a":"","b":1},{"a":null,"b":2},{"b":3}])", "[3]{b:int,a:string?}\n1,\n2,\n3,\n"},
      {R"([{"a":1.0,"b":-0.0},{"a":1e16,"b":1e-7}])", "[2]{a:float,b:float}\n1.0,-0.0\n1e+16,1e-7\n"},
      {R"([{"a":true,"b":[1]},{"a":false,"b":{"k":"v"}}])",
       "[2]{a:bool,b:json}\ntrue,\"[1]\"\nfalse,\"{\"\"k\"\":\"\"v\"\"}\"\n"},
  };
  // In the third case "b" is the first column because every row carries it, while "a" is missing
  // from one row. The empty table writes its header and then an empty line for each of its three
  // rows.
  for (const Case& c : cases) EXPECT_EQ(csv(c.rows), c.text) << c.rows;
}

TEST(CsvSchemaFormatter, ScalarQuoting) {
  struct Case {
    const char* value;  // JSON text
    const char* text;
  } cases[] = {
      {R"("a,b")", "\"a,b\""},
      {R"("say \"hi\"")", "\"say \"\"hi\"\"\""},
      {R"("line\nbreak")", "\"line\nbreak\""},
      {R"("cr\rhere")", "\"cr\rhere\""},
      {R"(" lead;semi")", " lead;semi"},
      {R"("")", ""},
      {"null", ""},
      {"7", "7"},
      {"-7", "-7"},
      {"2.5", "2.5"},
      {"true", "true"},
      {"[1]", "\"[1]\""},
      {R"({"a":"x,y"})", "\"{\"\"a\"\":\"\"x,y\"\"}\""},
  };
  // Strings are quoted only when they hold a comma, quote, LF or CR, so a leading space or a
  // semicolon stays bare. Arrays and objects are always quoted, as their JSON text.
  for (const Case& c : cases) EXPECT_EQ(scalar_cell_text(parse(c.value)), c.text) << c.value;
  EXPECT_EQ(csv_quote("a\"b"), "\"a\"\"b\"");

  // Long strings are scanned by words: each special character at every place
  // of the first words and of the tail, and bytes that only resemble them.
  for (const char special : {',', '"', '\n', '\r'}) {
    for (std::size_t at = 0; at < 19; ++at) {
      std::string text(19, 'x');
      text[at] = special;
      EXPECT_EQ(scalar_cell_text(Value(text)), csv_quote(text)) << int(special) << " at " << at;
    }
  }
  const std::string near("+-./!#\x0b\x0c\x0e\x8c\xac\xa2+-./!#");  // one bit off, or the high bit on
  EXPECT_EQ(scalar_cell_text(Value(near)), near);
}

TEST(CsvSchemaFormatter, HeaderNamesThatWouldBreakTheHeaderAreQuoted) {
  struct Case {
    const char* key;
    const char* written;
  } cases[] = {
      {"plain name", "plain name"}, {"a,b", "\"a,b\""},   {"a:b", "\"a:b\""},
      {"{a}", "\"{a}\""},           {"a?", "\"a?\""},       {"a\\\"b", "\"a\"\"b\""},
      {"a\\nb", "\"a\nb\""},        {"a\\rb", "\"a\rb\""}, {"a.b", "a.b"},
  };
  for (const Case& c : cases) {
    // Both rows carry the key, so the column is typed int. The header quotes any name holding a
    // comma, colon, brace, question mark, quote, LF or CR, and leaves a dot bare.
    const std::string rows = std::string(R"([{")") + c.key + R"(":1},{")" + c.key + R"(":2}])";
    EXPECT_EQ(csv(rows), std::string("[2]{") + c.written + ":int}\n1\n2\n") << c.key;
  }
}

TEST(CsvSchemaFormatter, Buckets) {
  std::string rows = "[";
  auto add = [&](const char* kind, int i) {
    if (rows.size() > 1) rows += ",";
    rows += std::string(R"({"kind":")") + kind + R"(","v)" + kind[0] + "1\":" + std::to_string(i) + ",\"v" +
            kind[0] + "2\":" + std::to_string(i) + ",\"v" + kind[0] + "3\":" + std::to_string(i) + "}";
  };
  // "b" rows are added before "a" rows, yet the output lists bucket "a" first. "c,x" has a single
  // row, so it becomes a value:json bucket, and its key is quoted on the __key line.
  for (int i = 0; i < 3; ++i) add("b", i);
  for (int i = 0; i < 3; ++i) add("a", i);
  add("c,x", 9);
  rows += "]";
  EXPECT_EQ(csv(rows),
            "__buckets:kind\n"
            "__key:a\n[3]{kind:string,va1:int,va2:int,va3:int}\na,0,0,0\na,1,1,1\na,2,2,2\n"
            "__key:b\n[3]{kind:string,vb1:int,vb2:int,vb3:int}\nb,0,0,0\nb,1,1,1\nb,2,2,2\n"
            "__key:\"c,x\"\n[1]{value:json}\n\"{\"\"kind\"\":\"\"c,x\"\",\"\"vc1\"\":9,\"\"vc2\"\":9,\"\"vc3\"\":9}\"\n");
}

TEST(CsvSchemaFormatter, NestedAndStoredCells) {
  // Only the 1500-byte string becomes a store marker. The array of two single-key objects becomes
  // a nested table, written as quoted JSON with sorted keys.
  const std::string text(1500, 'w');
  const std::string rows = R"([{"id":1,"r":[{"t":1},{"t":2}],"s":")" + text + R"("},)"
                           R"({"id":2,"r":[{"t":3},{"t":4}],"s":"x"}])";
  EXPECT_EQ(csv(rows),
            "[2]{id:int,r:json,s:string}\n"
            "1,\"{\"\"_compaction\"\":\"\"table\"\",\"\"_kept\"\":2,\"\"_rows\"\":[[1],[2]],"
            "\"\"_schema\"\":[{\"\"name\"\":\"\"t\"\",\"\"type\"\":\"\"int\"\"}],\"\"_total\"\":2}\","
            "\"<<ccr:" + nolvex::hash::content_hash12(text) + ",string,1.5KB>>\"\n"
            "2,\"{\"\"_compaction\"\":\"\"table\"\",\"\"_kept\"\":2,\"\"_rows\"\":[[3],[4]],"
            "\"\"_schema\"\":[{\"\"name\"\":\"\"t\"\",\"\"type\"\":\"\"int\"\"}],\"\"_total\"\":2}\",x\n");
}

TEST(CsvSchemaFormatter, UncompactedIsCompactJson) {
  // A single row is not compacted, and its JSON comes out with keys sorted, "a" before "b".
  const Value rows = parse(R"([{"b":1,"a":2}])");
  EXPECT_EQ(CsvSchemaFormatter{}.format(compact_rows(rows.as_array(), CompactionConfig{}, nullptr, 0)),
            R"([{"a":2,"b":1}])");
}

// Texts are scanned and copied by blocks, words and overlapping tails: each
// special character at every place of texts of every length up to a few
// blocks, runs of quotes, plain texts, and the widest integers.
TEST(CsvSchemaFormatter, CellsAtEveryLengthAndPlace) {
  // Always quotes and doubles each quote. scalar_cell_text must equal this whenever a special
  // character is present, and must return plain text unchanged.
  const auto reference = [](std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
      out += c;
      if (c == '"') out += '"';
    }
    return out + "\"";
  };
  for (std::size_t len = 0; len < 41; ++len) {
    std::string plain(len, 'q');
    for (std::size_t i = 0; i < len; ++i) plain[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(scalar_cell_text(Value(plain)), plain) << len;
    for (const char special : {',', '"', '\n', '\r'}) {
      for (std::size_t at = 0; at < len; ++at) {
        std::string text = plain;
        text[at] = special;
        EXPECT_EQ(scalar_cell_text(Value(text)), reference(text)) << int(special) << " " << len << " " << at;
        if (special == '"') {
          EXPECT_EQ(csv_quote(text), reference(text)) << len << " " << at;
        }
      }
    }
    // Runs made only of quotes check that csv_quote doubles every quote at each length from 0 to
    // 40.
    const std::string quotes(len, '"');
    EXPECT_EQ(csv_quote(quotes), reference(quotes)) << len;
  }
  // Integers at the ends of the unsigned and signed 64-bit ranges must be written in full.
  EXPECT_EQ(scalar_cell_text(parse("18446744073709551615")), "18446744073709551615");
  EXPECT_EQ(scalar_cell_text(parse("-9223372036854775808")), "-9223372036854775808");
  EXPECT_EQ(scalar_cell_text(parse("0")), "0");
}

// Table rows write short strings and integers with their separators in one
// step: each row must read as its cells' own texts joined by commas, for
// cells first in the row and after another.
TEST(CsvSchemaFormatter, RowsOfShortStringsAndIntegers) {
  nolvex::json::Array rows;
  std::string expected_rows;
  // The expected line is built from each cell's own scalar_cell_text joined by a comma. A row
  // written in one step must therefore match the per-cell path whether the special cell is first
  // or second.
  const auto add_row = [&](const Value& a, const Value& b) {
    nolvex::json::Object row;
    row.insert_or_assign("a", a);
    row.insert_or_assign("b", b);
    rows.emplace_back(std::move(row));
    expected_rows += scalar_cell_text(a) + "," + scalar_cell_text(b) + "\n";
  };
  for (std::size_t len = 0; len < 20; ++len) {
    std::string plain(len, 'q');
    for (std::size_t i = 0; i < len; ++i) plain[i] = static_cast<char>('a' + i % 26);
    add_row(Value(plain), Value(plain));
    for (const char special : {',', '"', '\n', '\r'}) {
      for (std::size_t at = 0; at < len; ++at) {
        std::string text = plain;
        text[at] = special;
        add_row(Value(text), Value(plain));
        add_row(Value(plain), Value(text));
      }
    }
  }
  const Value table(std::move(rows));
  const std::size_t n = table.as_array().size();
  EXPECT_EQ(CsvSchemaFormatter{}.format(compact_rows(table.as_array(), CompactionConfig{}, nullptr, 0)),
            "[" + std::to_string(n) + "]{a:string,b:string}\n" + expected_rows);

  // Column "a" mixes integers with a string, so it is typed json and "x,y" is quoted. Column "b"
  // holds only integers, including both 64-bit extremes, so it stays int.
  const Value ints = parse(
      R"([{"a":18446744073709551615,"b":-9223372036854775808},{"a":0,"b":7},)"
      R"({"a":-1,"b":18446744073709551615},{"a":"x,y","b":12}])");
  EXPECT_EQ(CsvSchemaFormatter{}.format(compact_rows(ints.as_array(), CompactionConfig{}, nullptr, 0)),
            "[4]{a:json,b:int}\n18446744073709551615,-9223372036854775808\n0,7\n-1,18446744073709551615\n"
            "\"x,y\",12\n");
}

}  // namespace
