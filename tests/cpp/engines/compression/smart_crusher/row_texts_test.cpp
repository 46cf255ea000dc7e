#include "engines/compression/smart_crusher/row_texts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/compression/smart_crusher/field_stats.hpp"
#include "engines/compression/smart_crusher/json_fixture.hpp"
#include "engines/compression/smart_crusher/pager.hpp"
#include "json/write.hpp"

namespace {

using namespace nolvex::compression;
using nolvex::json::Value;
using nolvex::json::write_compact;

Value parse(std::string_view text) { return nolvex::testing::parse_fixture(text); }

// Every slice is exactly what the compact writer makes of that part alone.
TEST(RowTexts, SlicesAreTheCompactTextsOfTheirParts) {
  const char* arrays[] = {
      "[]",
      "[{}]",
      R"([{"a":1}])",
      R"([{"b":[1,{"d":null,"c":2.5}],"a":"x\"y\\z\u00e9\n"},{},{"z":{}},{"e":[]}])",
      R"([{"k":true},"text",3,null,[1,2],{"k":false,"\u0001key":-0.0}])",
      R"([{"deep":[[[[{"x":[[]]}]]]]},{"n":12345678901234567890,"f":1e300,"g":-1e-7}])",
  };
  for (const char* text : arrays) {
    const Value rows = parse(text);
    const RowTexts texts(rows.as_array());
    ASSERT_EQ(texts.size(), rows.as_array().size()) << text;
    EXPECT_EQ(texts.whole(), items_json(rows.as_array())) << text;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const Value& row = rows.as_array()[i];
      EXPECT_EQ(texts.rows()[i], write_compact(row)) << text << " row " << i;
      const auto values = texts.member_values(i);
      if (!row.is_object()) {
        EXPECT_TRUE(values.empty()) << text << " row " << i;
        continue;
      }
      ASSERT_EQ(values.size(), row.as_object().size()) << text << " row " << i;
      std::size_t j = 0;
      for (const auto& member : row.as_object()) {
        EXPECT_EQ(values[j++], write_compact(member.second)) << text << " row " << i;
      }
    }
  }
}

// The text is sized from evenly spread rows: when the rows between them are
// far longer or full of escapes, it grows while the slices point into it.
TEST(RowTexts, SlicesFollowTheTextWhenItGrows) {
  std::string text = "[";
  for (int i = 0; i < 160; ++i) {
    if (i > 0) text += ",";
    if (i % 10 == 0) {
      text += "{\"a\":" + std::to_string(i) + "}";
      continue;
    }
    std::string long_text;
    for (int j = 0; j < 300; ++j) long_text += i % 2 ? "x" : "\\\"";
    text += "{\"a\":\"" + long_text + "\",\"b\":[" + std::to_string(i) + ",{\"c\":\"\\u0001\"}]}";
  }
  text += "]";
  const Value rows = parse(text);
  const RowTexts texts(rows.as_array());
  EXPECT_EQ(texts.whole(), items_json(rows.as_array()));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const Value& row = rows.as_array()[i];
    EXPECT_EQ(texts.rows()[i], write_compact(row)) << i;
    const auto values = texts.member_values(i);
    ASSERT_EQ(values.size(), row.as_object().size()) << i;
    std::size_t j = 0;
    for (const auto& member : row.as_object()) EXPECT_EQ(values[j++], write_compact(member.second)) << i;
  }
}

// The same when the text grows at each kind of piece: rows between the
// sampled ones hold many members of one kind, so the room runs out at a key,
// a short string written as its inline block, a number or a nested value.
TEST(RowTexts, SlicesFollowTheTextWhenItGrowsAtAnyPiece) {
  const struct {
    const char* name;
    std::string (*member)(int);
  } kinds[] = {
      {"short strings", [](int j) { return "\"k" + std::to_string(j) + "\":\"v" + std::to_string(j % 97) + "\""; }},
      {"inline-length strings", [](int j) { return "\"k" + std::to_string(j) + "\":\"fourteen_bytes\""; }},
      {"numbers", [](int j) { return "\"k" + std::to_string(j) + "\":" + std::to_string(j * 7919); }},
      {"escaped keys", [](int j) { return "\"k\\n" + std::to_string(j) + "\":null"; }},
      {"nested values", [](int j) { return "\"k" + std::to_string(j) + "\":[{\"x\":\"y\"}]"; }},
  };
  for (const auto& kind : kinds) {
    std::string text = "[";
    for (int i = 0; i < 64; ++i) {
      if (i > 0) text += ",";
      text += "{";
      // Every eighth row is one the size is guessed from.
      const int members = i % 8 == 0 ? 1 : 40;
      for (int j = 0; j < members; ++j) text += (j > 0 ? "," : "") + kind.member(i * 100 + j);
      text += "}";
    }
    text += "]";
    const Value rows = parse(text);
    const RowTexts texts(rows.as_array());
    ASSERT_EQ(texts.whole(), items_json(rows.as_array())) << kind.name;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const Value& row = rows.as_array()[i];
      ASSERT_EQ(texts.rows()[i], write_compact(row)) << kind.name << " " << i;
      const auto values = texts.member_values(i);
      ASSERT_EQ(values.size(), row.as_object().size()) << kind.name << " " << i;
      std::size_t j = 0;
      for (const auto& member : row.as_object()) {
        ASSERT_EQ(values[j++], write_compact(member.second)) << kind.name << " " << i;
      }
    }
  }
}

// A row's keys are copied in blocks that may reach past them, and its plain
// strings at any length in one copy: every key length about the sixteen bytes
// a key holds inside itself, with and without escapes, beside strings about
// the short copy's limit, written at every place the text's end may fall
// (ASan tells a block that reaches past the text).
TEST(RowTexts, KeysAndStringsOfEveryLengthAreWrittenAsTheWriterWritesThem) {
  std::vector<std::string> keys;
  for (std::size_t len = 0; len <= 18; ++len) keys.push_back(std::string(len, 'k'));
  // As JSON text: an escaped quote, a tab, two-byte letters, an escape as the
  // fifteenth byte, a key held outside itself.
  keys.insert(keys.end(), {R"(a\"b)", R"(tab\there)", R"(\u00e9t\u00e9)", R"(fourteen_chars\n)", std::string(40, 'q')});
  std::vector<std::string> values = {"1", "null", R"("")", R"("\u0001")", "{}", R"({"k":"v"})"};
  for (const std::size_t len : {31uz, 32uz, 33uz, 100uz}) {
    values.push_back("\"" + std::string(len, 's') + "\"");
    values.push_back("\"" + std::string(len, 's') + "\\n\"");
  }
  for (const std::string& key : keys) {
    for (const std::string& value : values) {
      for (std::size_t count = 1; count <= 24; ++count) {
        std::string text = "[";
        for (std::size_t i = 0; i < count; ++i) {
          if (i > 0) text += ",";
          text += "{\"" + key + "\":" + value + (i % 3 == 0 ? ",\"" + key + "2\":" + value : "") + "}";
        }
        text += "]";
        const Value rows = parse(text);
        const RowTexts texts(rows.as_array());
        ASSERT_EQ(texts.whole(), items_json(rows.as_array())) << text;
        for (std::size_t i = 0; i < count; ++i) {
          const Value& row = rows.as_array()[i];
          ASSERT_EQ(texts.rows()[i], write_compact(row)) << text << " row " << i;
          std::size_t j = 0;
          for (const auto& member : row.as_object()) {
            ASSERT_EQ(texts.member_values(i)[j++], write_compact(member.second)) << text << " row " << i;
          }
        }
      }
    }
  }
}

TEST(RowTexts, IndexOccurrencesCarryTheirValueTexts) {
  const Value rows = parse(R"([{"a":[1,2],"b":"s"},7,{"a":{"x":1}},{"b":null}])");
  const RowTexts texts(rows.as_array());
  const FieldIndex index = FieldIndex::build(rows.as_array(), &texts);
  std::size_t seen = 0;
  for (const auto& [key, occurrences] : index.fields()) {
    for (const FieldOccurrence& o : occurrences) {
      EXPECT_EQ(o.text, write_compact(*o.value)) << key;
      ++seen;
    }
  }
  EXPECT_EQ(seen, 4u);
  const FieldIndex plain = FieldIndex::build(rows.as_array());
  for (const auto& [key, occurrences] : plain.fields()) {
    for (const FieldOccurrence& o : occurrences) EXPECT_TRUE(o.text.empty()) << key;
  }
}

}  // namespace
