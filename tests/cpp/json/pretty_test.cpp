/*
 * Tests PrettyWriter by making its object, array, key and scalar calls and comparing text() with
 * exact expected strings. The expected layout uses two-space indentation, a comma at the end of
 * each line except a container's last item, and empty containers written as {} or []. The last
 * test runs each write sequence through a measuring writer and a real one, then checks that size()
 * matches the real text length while the measuring writer's text stays empty. Each case builds a
 * fresh writer, so no state carries between cases.
 */
#include "json/pretty.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using nolvex::json::PrettyWriter;

// Writes the key and then a nested object, so the two calls in the next test give two sibling
// members of the outer object.
void spec_summary(PrettyWriter& w, const char* key, const char* title) {
  w.key(key);
  w.begin_object();
  w.member("title", title);
  w.member("version", "1.0");
  w.member_uint("endpoint_count", 0);
  w.end_object();
}

TEST(JsonPretty, SchemaDiffLayout) {
  PrettyWriter w;
  w.begin_object();
  spec_summary(w, "old_spec", "A");
  spec_summary(w, "new_spec", "B");
  w.key("endpoint_changes");
  // A begin_array followed at once by end_array gives "[]" on the key's line, not an opened block.
  w.begin_array();
  w.end_array();
  w.member_uint("breaking_count", 0);
  w.member_uint("warning_count", 0);
  w.member_uint("info_count", 0);
  w.end_object();
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"old_spec\": {\n"
            "    \"title\": \"A\",\n"
            "    \"version\": \"1.0\",\n"
            "    \"endpoint_count\": 0\n"
            "  },\n"
            "  \"new_spec\": {\n"
            "    \"title\": \"B\",\n"
            "    \"version\": \"1.0\",\n"
            "    \"endpoint_count\": 0\n"
            "  },\n"
            "  \"endpoint_changes\": [],\n"
            "  \"breaking_count\": 0,\n"
            "  \"warning_count\": 0,\n"
            "  \"info_count\": 0\n"
            "}");
}

TEST(JsonPretty, ArraysVariantsAndScalars) {
  PrettyWriter w;
  w.begin_array();
  w.begin_object();
  w.key("kind");
  w.begin_object();
  w.key("ParameterTypeChanged");
  w.begin_object();
  w.member("from", "string");
  w.member("to", "integer");
  w.end_object();
  w.end_object();
  w.member("severity", "Breaking");
  w.end_object();
  w.string("a\tb\n\x01\xC3\xA9/\x7F\"\\");
  w.uint(18446744073709551615ULL);
  // The minimum int64 is built as -9223372036854775807 - 1 because the literal 9223372036854775808
  // does not fit in long long.
  w.sint(-9223372036854775807LL - 1);
  w.boolean(true);
  w.null();
  w.begin_object();
  w.end_object();
  w.end_array();
  EXPECT_EQ(w.text(),
            "[\n"
            "  {\n"
            "    \"kind\": {\n"
            "      \"ParameterTypeChanged\": {\n"
            "        \"from\": \"string\",\n"
            "        \"to\": \"integer\"\n"
            "      }\n"
            "    },\n"
            "    \"severity\": \"Breaking\"\n"
            "  },\n"
            "  \"a\\tb\\n\\u0001\xC3\xA9/\x7F\\\"\\\\\",\n"
            "  18446744073709551615,\n"
            "  -9223372036854775808,\n"
            "  true,\n"
            "  null,\n"
            "  {}\n"
            "]");
}

TEST(JsonPretty, ScalarAtTopAndEmptyContainers) {
  PrettyWriter a;
  a.string("x");
  // A top-level scalar gets no newline or indentation.
  EXPECT_EQ(a.text(), "\"x\"");
  PrettyWriter b;
  b.begin_array();
  b.end_array();
  EXPECT_EQ(b.text(), "[]");
}

// The measuring writer must count exactly what the real one writes, or the
// records' texts would be cut or grow after all.
TEST(JsonPretty, MeasureCountsWhatIsWritten) {
  const std::string long_plain(5000, 'a');
  std::string long_escaped(4999, 'b');
  long_escaped += '\n';
  std::string long_controls(4096, '\x01');
  const std::vector<std::function<void(PrettyWriter&)>> writes = {
      [](PrettyWriter& w) { w.string(""); },
      [](PrettyWriter& w) { w.string("\"\\\b\f\n\r\t\x1F"); },
      [](PrettyWriter& w) { w.string("fifteen chars\n"); },
      [](PrettyWriter& w) { w.string("exactly sixteen\""); },
      [&](PrettyWriter& w) {
        w.begin_array();
        w.string(long_plain);
        w.string(long_escaped);
        w.string(long_controls);
        w.end_array();
      },
      [](PrettyWriter& w) {
        w.begin_object();
        w.key("ke\"y");
        w.begin_array();
        w.uint(0);
        w.uint(18446744073709551615ULL);
        w.sint(-1);
        w.boolean(false);
        w.null();
        w.begin_object();
        w.end_object();
        w.begin_array();
        w.end_array();
        w.end_array();
        w.key("nested");
        w.begin_object();
        w.key("deeper");
        w.begin_array();
        w.string("\xC3\xA9\x7F");
        w.end_array();
        w.end_object();
        w.end_object();
      },
  };
  for (std::size_t i = 0; i < writes.size(); ++i) {
    // The Measure tag puts the writer into counting mode, where size() reports the bytes a real
    // writer would produce.
    PrettyWriter measure{PrettyWriter::Measure{}};
    writes[i](measure);
    PrettyWriter real;
    writes[i](real);
    // The index in the message shows which write sequence gave different lengths.
    EXPECT_EQ(measure.size(), real.text().size()) << "write " << i;
    EXPECT_TRUE(measure.text().empty()) << "write " << i;
  }
}

}  // namespace
