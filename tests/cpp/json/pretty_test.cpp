#include "json/pretty.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using nolvex::json::PrettyWriter;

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
  EXPECT_EQ(a.text(), "\"x\"");
  PrettyWriter b;
  b.begin_array();
  b.end_array();
  EXPECT_EQ(b.text(), "[]");
}

}  // namespace
