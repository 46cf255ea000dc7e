// The reading rules, exercised through the declared records: messages and
// positions of the object and array forms, texts, lists, counts, enumerations
// and the whole-text rule.
#include "records/record.hpp"

#include <gtest/gtest.h>

#include <string>

#include "records/scan_config.hpp"
#include "records/verification_spec.hpp"
#include "records/workflow.hpp"

namespace {

using namespace nolvex::records;

// Reduces a scan-config read to "ok" on success or the exact error text, so each case compares one
// string. Scan-config errors carry no prefix.
std::string scan(const std::string& text) {
  auto r = parse_scan_config(text);
  return r ? "ok" : r.error();
}

// Same reduction for workflow reads. Unlike scan-config errors, these messages arrive already
// prefixed with "Workflow parse error: ", which the callers add to their expected texts.
std::string workflow(const std::string& text) {
  auto r = parse_workflow_def(text);
  return r ? "ok" : r.error();
}

// One table row: the text to read, and either "ok" or the full message, ending with its line and
// column.
struct Case {
  std::string input;
  std::string expected;
};

// A ScanConfig is accepted either as an object keyed by field name or as an array of fields in
// order. Each error's column is where reading stopped: "5" ends at column 1, and empty input
// reports column 0.
TEST(RecordRead, ObjectAndArrayForms) {
  const Case cases[] = {
      {"5", "invalid type: integer `5`, expected struct ScanConfig at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct ScanConfig at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{ }", "missing field `sdk_names` at line 1 column 3"},
      {R"({"sdk_names":[],"method_patterns":[]})", "missing field `api_base_urls` at line 1 column 37"},
      {R"({"sdk_names":[],"sdk_names":[]})", "duplicate field `sdk_names` at line 1 column 27"},
      {R"(["x"])", "invalid type: string \"x\", expected a sequence at line 1 column 4"},
      {"[[]]", "invalid length 1, expected struct ScanConfig with 4 elements at line 1 column 4"},
      {"[[],[]]", "invalid length 2, expected struct ScanConfig with 4 elements at line 1 column 7"},
      {"[[],[],[],[],[]]", "trailing characters at line 1 column 14"},
      {"[[],[],[],]", "trailing comma at line 1 column 11"},
      {"[[] []]", "expected `,` or `]` at line 1 column 5"},
      {"[[],[],[]] x", "trailing characters at line 1 column 12"},
      {R"({"sdk_names":["a"],"api_base_urls":null})",
       "invalid type: null, expected a sequence at line 1 column 39"},
      // The value's error comes before the syntax error after it.
      {R"({"sdk_names":5, garbage)", "invalid type: integer `5`, expected a sequence at line 1 column 14"},
      {R"({"sdk_names":[1]})", "invalid type: integer `1`, expected a string at line 1 column 15"},
      {R"({"sdk_names":[true]})", "invalid type: boolean `true`, expected a string at line 1 column 18"},
      {R"({"sdk_names":"a\tb\"\\"})",
       R"(invalid type: string "a\tb\"\\", expected a sequence at line 1 column 23)"},
      // A container of the wrong kind is not read: placed before its bracket.
      {R"({"sdk_names":[],"api_base_urls":[],"method_patterns":{}})",
       "invalid type: map, expected a sequence at line 1 column 53"},
      {"{\"sdk_names\":\n{}}", "invalid type: map, expected a sequence at line 2 column 0"},
      {R"({"sdk_names":[)", "EOF while parsing a list at line 1 column 14"},
      {R"({"sdk_names" [])", "expected `:` at line 1 column 14"},
      {R"({"sdk_names":[] "x":1})", "expected `,` or `}` at line 1 column 17"},
      {R"({"sdk_names":[],})", "trailing comma at line 1 column 17"},
      {R"({"sdk_names":[],)", "EOF while parsing a value at line 1 column 16"},
      {"{5:1}", "key must be a string at line 1 column 2"},
      {R"({"x":[1,}, "sdk_names":[]})", "expected value at line 1 column 9"},
      {"{\n  \"sdk_names\": [],\n  \"sdk_names\": []\n}",
       "duplicate field `sdk_names` at line 3 column 13"},
  };
  // Streaming the input makes a failing row show which text it was.
  for (const auto& c : cases) EXPECT_EQ(scan(c.input), c.expected) << c.input;
}

// The extensions field is optional: when absent it takes the eight default extensions, and an
// explicit empty list stays empty. Lists keep duplicates and empty strings as given.
TEST(RecordRead, DefaultsUndeclaredKeysAndDeepSkips) {
  const auto defaults = parse_scan_config(R"({"sdk_names":[],"api_base_urls":[],"method_patterns":[]})");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(*defaults, default_scan_config());
  EXPECT_EQ(defaults->extensions.size(), 8u);

  const auto empty = parse_scan_config(R"({"extensions":[],"sdk_names":["a","a",""],"api_base_urls":[],"method_patterns":[]})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->extensions.empty());
  EXPECT_EQ(empty->sdk_names, (std::vector<std::string>{"a", "a", ""}));

  // An array of only the first three fields defaults extensions; a fourth element supplies it.
  EXPECT_EQ(*parse_scan_config("[[],[],[]]"), default_scan_config());
  EXPECT_EQ(parse_scan_config(R"([["s"],["u"],["m"],["py"]])")->extensions,
            std::vector<std::string>{"py"});
  // Keys differ by case: undeclared, and skipped.
  EXPECT_EQ(parse_scan_config(R"({"Extensions":[],"sdk_names":[],"api_base_urls":[],"method_patterns":[]})")
                ->extensions.size(),
            8u);
  // An undeclared value of any depth is skipped without recursion.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  const std::string deep_objects = [] {
    std::string s;
    for (int i = 0; i < 10000; ++i) s += "{\"k\":";
    s += "\"\\u0041\"";
    s += std::string(10000, '}');
    return s;
  }();
  // Both undeclared keys hold 10000 levels of nesting and still read "ok", so skipping does not
  // use the call stack.
  EXPECT_EQ(scan("{\"deep\":" + deep + ",\"sdk_names\":[],\"api_base_urls\":[],\"method_patterns\":[],"
                 "\"more\":" + deep_objects + "}"),
            "ok");
  // The skip still reports unclosed input: "{\"deep\":" is 8 characters, the brackets fill columns
  // 9 to 10008, and the stray '}' at column 10009 is where a value was expected.
  EXPECT_EQ(scan("{\"deep\":" + std::string(10000, '[') + "}"),
            "expected value at line 1 column 10009");
}

TEST(RecordRead, CountsAndStepKinds) {
  // A step in array form; X is its timeout (the count) or its kind.
  const std::string count_prefix = R"(["w","",["Manual"],[["s","Patch","",[],)";
  // The prefix is 39 characters, so each error's column is 39 plus the characters read. "1.5" ends
  // at 42, "-1" at 41, and the 20-digit overflow at 59. Any value with a fraction, exponent or
  // minus zero is read as floating point and rejected, even when integral, like 1e2 as 100.0. One
  // past u64's maximum becomes the float 1.8446744073709552e19. A wrong container ("[]") is
  // reported before its bracket, at 39.
  const Case counts[] = {
      {"0", "ok"},
      {"18446744073709551615", "ok"},
      {"1.5", "invalid type: floating point `1.5`, expected u64 at line 1 column 42"},
      {"5.0", "invalid type: floating point `5.0`, expected u64 at line 1 column 42"},
      {"1e2", "invalid type: floating point `100.0`, expected u64 at line 1 column 42"},
      {"-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 41"},
      {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 41"},
      {"18446744073709551616",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 59"},
      {"1e400", "number out of range at line 1 column 44"},
      {"true", "invalid type: boolean `true`, expected u64 at line 1 column 43"},
      {"null", "invalid type: null, expected u64 at line 1 column 43"},
      {"\"5\"", "invalid type: string \"5\", expected u64 at line 1 column 42"},
      {"[]", "invalid type: sequence, expected u64 at line 1 column 39"},
  };
  for (const auto& c : counts) {
    // The suffix "]]]" closes the step, the step list and the workflow array.
    const std::string expected = c.expected == "ok" ? "ok" : "Workflow parse error: " + c.expected;
    EXPECT_EQ(workflow(count_prefix + c.input + "]]]"), expected) << c.input;
  }

  // 25 characters, ending where the step's kind begins.
  const std::string kind_prefix = R"(["w","",["Manual"],[["s",)";
  const std::string all_kinds =
      "one of `SchemaRadar`, `ImpactAnalysis`, `PlanGeneration`, `Patch`, `Test`, `Verify`, `Command`";
  // A kind is a bare name for unit variants or a one-key object for any variant. The key may be
  // escaped and padded with spaces, and Command's body may be an array or an object, with unknown
  // keys skipped. A bare "Command" is refused as a unit variant. Names are case-sensitive, and a
  // second key or a non-string, non-object kind is reported as "expected value".
  const Case kinds[] = {
      {R"("Patch")", "ok"},
      {R"({"Patch":null})", "ok"},
      {R"({"Pat\u0063h" : null })", "ok"},
      {R"({"Command":["ls"]})", "ok"},
      {R"({"Command":{"cmd":"ls","extra":[[1]]}})", "ok"},
      {R"("patch")", "unknown variant `patch`, expected " + all_kinds + " at line 1 column 32"},
      {R"({"patch":null})", "unknown variant `patch`, expected " + all_kinds + " at line 1 column 33"},
      {R"("Command")", "invalid type: unit variant, expected struct variant at line 1 column 34"},
      {R"({"Command":{}})", "missing field `cmd` at line 1 column 38"},
      {R"({"Command":[]})",
       "invalid length 0, expected struct variant StepKind::Command with 1 element at line 1 column 38"},
      {R"({"Command":null})",
       "invalid type: null, expected struct variant StepKind::Command at line 1 column 40"},
      {R"({"Patch":0})", "invalid type: integer `0`, expected unit at line 1 column 35"},
      {R"({"Patch":null,"Test":null})", "expected value at line 1 column 38"},
      {R"({"Patch":null x})", "expected `,` or `}` at line 1 column 40"},
      {"{}", "expected value at line 1 column 27"},
      {"{1:null}", "key must be a string at line 1 column 27"},
      {"2", "expected value at line 1 column 26"},
      {"null", "expected value at line 1 column 26"},
      {"[]", "expected value at line 1 column 26"},
  };
  for (const auto& c : kinds) {
    const std::string expected = c.expected == "ok" ? "ok" : "Workflow parse error: " + c.expected;
    EXPECT_EQ(workflow(kind_prefix + c.input + "]]]"), expected) << c.input;
  }
}

// The list wording depends on the count: one name alone, two joined by "or", three or more as "one
// of" with commas.
TEST(RecordRead, UnknownVariantLists) {
  const std::string_view one[] = {"A"};
  const std::string_view two[] = {"A", "B"};
  const std::string_view three[] = {"A", "B", "C"};
  EXPECT_EQ(unknown_variant_message("x", one, 1), "unknown variant `x`, expected `A`");
  EXPECT_EQ(unknown_variant_message("x", two, 2), "unknown variant `x`, expected `A` or `B`");
  EXPECT_EQ(unknown_variant_message("x", three, 3),
            "unknown variant `x`, expected one of `A`, `B`, `C`");
}

// The top level must be an array; a map or null is refused, the map before its bracket at column
// 0. Each element is a VerificationSpec in either form, needing all three fields. Object keys may
// come in any order, undeclared keys such as "note" are skipped, and method text is kept as
// written.
TEST(RecordRead, VerificationSpecList) {
  EXPECT_EQ(read_verification_specs(R"({"endpoint":"/x","method":"get","fields_to_verify":[]})").error(),
            "invalid type: map, expected a sequence at line 1 column 0");
  EXPECT_EQ(read_verification_specs(R"([["/x","get"]])").error(),
            "invalid length 2, expected struct VerificationSpec with 3 elements at line 1 column 13");
  EXPECT_EQ(read_verification_specs("[5]").error(),
            "invalid type: integer `5`, expected struct VerificationSpec at line 1 column 2");
  EXPECT_EQ(read_verification_specs("null").error(),
            "invalid type: null, expected a sequence at line 1 column 4");
  EXPECT_TRUE(read_verification_specs(" [] ")->empty());
  const auto specs = read_verification_specs(
      R"([{"method":"post","endpoint":"/a","fields_to_verify":["x"],"note":1},["/b","GET",[]]])");
  ASSERT_TRUE(specs);
  EXPECT_EQ(*specs, (std::vector<VerificationSpec>{{"/a", "post", {"x"}}, {"/b", "GET", {}}}));
}

}  // namespace
