/*
 * Checks diff_specs and schema_diff, which compare two parsed OpenAPI documents operation by
 * operation. An operation present on both sides yields an EndpointDiff of parameter, response
 * status and response field changes, each with a severity. An operation on one side only gives a
 * single added or removed change. The tests pin the step order inside one operation, the order of
 * operations across the result, the severity tallies, the JSON text, and which error wins when
 * both inputs fail to parse.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engines/openapi/openapi.hpp"

namespace {

using namespace nolvex::openapi;
using nolvex::records::Severity;

ApiSpec parse_ok(std::string_view text) {
  auto spec = parse_openapi_spec(text);
  // A parse failure is recorded with the parser's message instead of aborting, and an empty
  // ApiSpec is returned so the test can still reach its own checks.
  EXPECT_TRUE(spec.has_value()) << (spec ? "" : spec.error());
  return spec ? std::move(*spec) : ApiSpec{};
}

// One operation get:/a holding `op`.
std::string one_op(std::string_view op) {
  // The operation text is placed as the value of "get", and the three closing braces end the /a
  // path item, paths and the root object.
  return std::string(R"({"paths":{"/a":{"get":)") + std::string(op) + "}}}";
}

struct Row {
  std::string field_path;
  std::string kind;
  Severity severity;
  std::string description;
  // Defaulted equality lets a whole expected vector be compared at once; the stream operator gives
  // gtest a readable form when they differ.
  friend bool operator==(const Row&, const Row&) = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << r.field_path << ", " << r.kind << ", " << static_cast<int>(r.severity) << ", "
            << r.description << "}";
}

std::vector<Row> rows(const EndpointDiff& d) {
  std::vector<Row> out;
  for (const SchemaChange& c : d.changes) {
    // change_kind_name gives only the kind's name, so the payload each kind carries is checked
    // separately in KindsCarryTheirFields.
    out.push_back({c.field_path, std::string(change_kind_name(c.kind)), c.severity, c.description});
  }
  return out;
}

TEST(SchemaDiff, ChangesOfOneOperationInStepOrder) {
  struct Case {
    const char* name;
    const char* old_op;
    const char* new_op;
    std::vector<Row> want;
  };
  // Within one operation, changes follow fixed steps rather than name order: parameter removals,
  // then additions, then per-parameter type and required changes. Required additions, removals and
  // type changes are Breaking, and so is optional becoming required. Optional additions and
  // required becoming optional are Info. A missing type and a $ref both read as 'any'. Response
  // field removals and status removals are Warning, and additions are Info. The parameter
  // location, the request body and non-JSON media are never compared.
  const Case cases[] = {
      {"removal before an addition that sorts first",
       R"({"parameters":[{"name":"z"}]})", R"({"parameters":[{"name":"a"}]})",
       {{"parameters.z", "ParameterRemoved", Severity::Breaking, "Parameter 'z' was removed"},
        {"parameters.a", "ParameterAdded", Severity::Info, "Parameter 'a' was added (required=false)"}}},
      {"required addition is breaking", "{}", R"({"parameters":[{"name":"q","required":true}]})",
       {{"parameters.q", "ParameterAdded", Severity::Breaking, "Parameter 'q' was added (required=true)"}}},
      {"type then required of one parameter",
       R"({"parameters":[{"name":"p","schema":{"type":"integer"}}]})",
       R"({"parameters":[{"name":"p","required":true,"schema":{"type":"string"}}]})",
       {{"parameters.p", "ParameterTypeChanged", Severity::Breaking,
         "Parameter 'p' type changed from 'integer' to 'string'"},
        {"parameters.p", "ParameterRequiredChanged", Severity::Breaking,
         "Parameter 'p' required changed from false to true"}}},
      {"made optional is info", R"({"parameters":[{"name":"p","required":true}]})",
       R"({"parameters":[{"name":"p"}]})",
       {{"parameters.p", "ParameterRequiredChanged", Severity::Info,
         "Parameter 'p' required changed from true to false"}}},
      {"location is not compared", R"({"parameters":[{"name":"p","in":"query"}]})",
       R"({"parameters":[{"name":"p","in":"header"}]})", {}},
      {"renamed field, then a lost type",
       R"({"responses":{"200":{"content":{"application/json":{"schema":{"properties":{"old":{},"n":{"type":"integer"}}}}}}}})",
       R"({"responses":{"200":{"content":{"application/json":{"schema":{"properties":{"new":{},"n":{"$ref":"#/x"}}}}}}}})",
       {{"response.old", "ResponseFieldRemoved", Severity::Warning, "Response field 'old' was removed"},
        {"response.new", "ResponseFieldAdded", Severity::Info, "Response field 'new' was added"},
        {"response.n", "ResponseFieldTypeChanged", Severity::Breaking,
         "Response field 'n' type changed from 'integer' to 'any'"}}},
      {"status replaced", R"({"responses":{"201":{}}})", R"({"responses":{"200":{}}})",
       {{"responses.201", "ResponseStatusRemoved", Severity::Warning, "Response status '201' was removed"},
        {"responses.200", "ResponseStatusAdded", Severity::Info, "Response status '200' was added"}}},
      {"request body and other media are not compared",
       R"({"requestBody":{"a":1},"responses":{"200":{"content":{"text/plain":{"schema":{"properties":{"a":{}}}}}}}})",
       R"({"requestBody":{"b":2},"responses":{"200":{"content":{"text/html":{}}}}})", {}},
  };
  // An empty want means the operation must produce no EndpointDiff at all, not an entry with an
  // empty change list.
  for (const Case& c : cases) {
    SchemaDiffResult r = diff_specs(parse_ok(one_op(c.old_op)), parse_ok(one_op(c.new_op)));
    if (c.want.empty()) {
      EXPECT_TRUE(r.endpoint_changes.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(r.endpoint_changes.size(), 1u) << c.name;
    EXPECT_EQ(rows(r.endpoint_changes[0]), c.want) << c.name;
  }
}

TEST(SchemaDiff, KindsCarryTheirFields) {
  // Old: p typed integer plus status 201. New: p required with no schema, a new required q, and no
  // responses. That gives four changes.
  SchemaDiffResult r = diff_specs(
      parse_ok(one_op(R"({"parameters":[{"name":"p","schema":{"type":"integer"}}],"responses":{"201":{}}})")),
      parse_ok(one_op(R"({"parameters":[{"name":"p","required":true},{"name":"q","required":true}]})")));
  ASSERT_EQ(r.endpoint_changes.size(), 1u);
  const auto& c = r.endpoint_changes[0].changes;
  ASSERT_EQ(c.size(), 4u);
  // Each kind carries its payload: the added parameter's required flag, the type's from and to (a
  // missing schema reads as "any"), the old and new required flags, and the removed status.
  EXPECT_EQ(c[0].kind, EndpointChangeKind(change::ParameterAdded{true}));
  EXPECT_EQ(c[1].kind, EndpointChangeKind(change::ParameterTypeChanged{"integer", "any"}));
  EXPECT_EQ(c[2].kind, EndpointChangeKind(change::ParameterRequiredChanged{false, true}));
  EXPECT_EQ(c[3].kind, EndpointChangeKind(change::ResponseStatusRemoved{"201"}));
}

TEST(SchemaDiff, WholeOperationsAndOrder) {
  ApiSpec old_spec = parse_ok(R"({"paths":{"/items":{"put":{"parameters":[{"name":"a"},{"name":"b"}]}},
      "/pets/{id}":{"get":{}},"/b":{"get":{}}}})");
  ApiSpec new_spec = parse_ok(R"({"paths":{"/items":{"patch":{}},"/pets/{id}":{"get":{}},
      "/pets/mine":{"get":{}},"/a/b":{"get":{}},"/a":{"get":{},"delete":{}}}})");
  SchemaDiffResult r = diff_specs(old_spec, new_spec);
  std::vector<std::string> order;
  for (const EndpointDiff& d : r.endpoint_changes) {
    ASSERT_EQ(d.changes.size(), 1u);
    order.push_back(d.method + " " + d.path + " " + d.changes[0].description);
  }
  // Operations sort by path bytewise, then by method: "/a" < "/a/b" < "/b" < "/items" <
  // "/pets/mine", and within /a, delete comes before get. /pets/{id} is unchanged on both sides,
  // so it is absent. Descriptions spell the method in upper case.
  EXPECT_EQ(order, (std::vector<std::string>{
                       "delete /a DELETE /a was added", "get /a GET /a was added",
                       "get /a/b GET /a/b was added", "get /b GET /b was removed",
                       "patch /items PATCH /items was added", "put /items PUT /items was removed",
                       "get /pets/mine GET /pets/mine was added"}));
  // Each removed operation counts as Breaking (put /items, get /b: 2), and each added one as Info
  // (5).
  EXPECT_EQ(r.breaking_count, 2u);
  EXPECT_EQ(r.warning_count, 0u);
  EXPECT_EQ(r.info_count, 5u);
  // endpoint_count counts operations per side: 3 old and 6 new; a missing info block gives
  // "unknown" and "0.0.0".
  EXPECT_EQ(r.old_spec, (SpecSummary{"unknown", "0.0.0", 3}));
  EXPECT_EQ(r.new_spec, (SpecSummary{"unknown", "0.0.0", 6}));
}

TEST(SchemaDiff, CompareEndpointDiffsIsBytewise) {
  const auto d = [](std::string path, std::string method) { return EndpointDiff{std::move(path), std::move(method), {}}; };
  // The path decides first and the method only on equal paths, so put /a sorts before get /a/b.
  EXPECT_TRUE(compare_endpoint_diffs(d("/a", "put"), d("/a/b", "get")));
  EXPECT_TRUE(compare_endpoint_diffs(d("/pets/mine", "get"), d("/pets/{id}", "get")));
  EXPECT_TRUE(compare_endpoint_diffs(d("/x", "patch"), d("/x", "put")));
  // Equal keys compare false, as a strict ordering requires.
  EXPECT_FALSE(compare_endpoint_diffs(d("/x", "put"), d("/x", "put")));
  // Bytes compare as unsigned: 0x7f sorts before 0xc3, which would not hold for signed chars.
  EXPECT_TRUE(compare_endpoint_diffs(d("/\x7f", "get"), d("/\xc3\xa9", "get")));
}

TEST(SchemaDiff, WrittenForm) {
  const std::string empty = R"({"info":{"title":"A","version":"1.0"}})";
  // Only the titles differ, and titles are not compared, so the change list is empty, though each
  // summary keeps its own title.
  auto text = schema_diff(empty, R"({"info":{"title":"B","version":"1.0"}})");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\n  \"old_spec\": {\n    \"title\": \"A\",\n    \"version\": \"1.0\",\n    \"endpoint_count\": 0\n  },\n"
            "  \"new_spec\": {\n    \"title\": \"B\",\n    \"version\": \"1.0\",\n    \"endpoint_count\": 0\n  },\n"
            "  \"endpoint_changes\": [],\n  \"breaking_count\": 0,\n  \"warning_count\": 0,\n  \"info_count\": 0\n}");

  auto changed = schema_diff(one_op(R"({"parameters":[{"name":"p","schema":{"type":"integer"}}]})"),
                             one_op(R"({"parameters":[{"name":"p"}]})"));
  ASSERT_TRUE(changed.has_value());
  // The kind is written as an object keyed by its name, holding its payload fields; the six-space
  // indent places changes inside an endpoint_changes entry.
  EXPECT_NE(changed->find("      \"changes\": [\n        {\n          \"field_path\": \"parameters.p\",\n"
                          "          \"kind\": {\n            \"ParameterTypeChanged\": {\n"
                          "              \"from\": \"integer\",\n              \"to\": \"any\"\n"
                          "            }\n          },\n          \"severity\": \"Breaking\",\n"),
            std::string::npos)
      << *changed;
}

TEST(SchemaDiff, OldTextErrorWins) {
  // The old text is parsed first, so its error is returned even though the new text is also
  // invalid; the second call shows the new text's error once the old one parses.
  auto r = schema_diff("{", "nope");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "JSON parse error: EOF while parsing an object at line 1 column 1");
  auto n = schema_diff("{}", "nope");
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(n.error(), "JSON parse error: expected ident at line 1 column 2");
}

}  // namespace
