/*
 * Checks parse_openapi_spec, which reads JSON text into an ApiSpec. The result holds a title and
 * version summary, and endpoints keyed "method:path". Each endpoint holds its parameters by name,
 * a sorted list of response statuses, and response fields flattened from application/json bodies.
 * Oddly typed parts are skipped or defaulted rather than rejected. Only invalid JSON, or nesting
 * past the limit, fails, with a "JSON parse error: " message giving line and column.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engines/openapi/openapi.hpp"

namespace {

using namespace nolvex::openapi;

ApiSpec parse_ok(std::string_view text) {
  auto spec = parse_openapi_spec(text);
  // A parse failure is recorded with its message, and an empty ApiSpec lets the test carry on.
  EXPECT_TRUE(spec.has_value()) << (spec ? "" : spec.error());
  return spec ? std::move(*spec) : ApiSpec{};
}

std::vector<std::string> keys_of(const ApiSpec& spec) {
  std::vector<std::string> out;
  // endpoints is a map, so keys come out sorted.
  for (const auto& [key, e] : spec.endpoints) out.push_back(key);
  return out;
}

// "path:type" per field, in map order.
std::vector<std::string> fields_of(const SpecEndpoint& e) {
  std::vector<std::string> out;
  for (const auto& [path, f] : e.response_fields) out.push_back(path + ":" + f.schema_type);
  return out;
}

// A body schema under status 200 of get:/x.
std::string with_body(std::string_view schema) {
  // The eight closing braces end application/json, content, 200, responses, get, /x, paths and the
  // root object, in that order.
  return std::string(R"({"paths":{"/x":{"get":{"responses":{"200":{"content":{"application/json":{"schema":)") +
         std::string(schema) + "}}}}}}}}";
}

TEST(OpenApiReader, SummaryDefaults) {
  struct Case {
    const char* text;
    const char* title;
    const char* version;
  };
  // A non-object root or info gives "unknown" and "0.0.0". Title and version are each defaulted
  // separately when not a string, and an empty string is kept.
  const Case cases[] = {
      {"{}", "unknown", "0.0.0"},
      {"[1,2]", "unknown", "0.0.0"},
      {"5", "unknown", "0.0.0"},
      {R"({"info":{"title":5,"version":""}})", "unknown", ""},
      {R"({"info":{"title":"","version":["1"]}})", "", "0.0.0"},
      {R"({"info":"x"})", "unknown", "0.0.0"},
      {R"({"info":{"title":"T","version":"2"}})", "T", "2"},
  };
  for (const Case& c : cases) {
    ApiSpec spec = parse_ok(c.text);
    EXPECT_EQ(spec.title, c.title) << c.text;
    EXPECT_EQ(spec.version, c.version) << c.text;
    EXPECT_EQ(spec.endpoint_count, 0u) << c.text;
  }
}

TEST(OpenApiReader, EndpointsAndMethods) {
  struct Case {
    const char* text;
    std::vector<std::string> keys;
  };
  // paths and each path item must be objects. The lower-case get, post, put, delete, patch, head
  // and options are read, while GET, trace and parameters are not. A null, string or number
  // operation still creates an endpoint, just an empty one.
  const Case cases[] = {
      {R"({"paths":[{"get":{}}]})", {}},
      {R"({"paths":{"/a":"get","/b":{"get":{}}}})", {"get:/b"}},
      {R"({"paths":{"/a":{"get":{},"GET":{},"trace":{},"parameters":[]}}})", {"get:/a"}},
      {R"({"paths":{"/a":{"get":null,"post":"x","put":5}}})", {"get:/a", "post:/a", "put:/a"}},
      {R"({"paths":{"/p/{id}":{"put":{},"delete":{},"options":{}},"/a":{"head":{},"patch":{}}}})",
       {"delete:/p/{id}", "head:/a", "options:/p/{id}", "patch:/a", "put:/p/{id}"}},
  };
  for (const Case& c : cases) {
    ApiSpec spec = parse_ok(c.text);
    EXPECT_EQ(keys_of(spec), c.keys) << c.text;
    EXPECT_EQ(spec.endpoint_count, c.keys.size()) << c.text;
    // Each key is the method, a colon and the path exactly as written.
    for (const auto& [key, e] : spec.endpoints) EXPECT_EQ(key, e.method + ":" + e.path);
  }
  ApiSpec spec = parse_ok(R"({"paths":{"/a":{"get":"text"}}})");
  const SpecEndpoint& e = spec.endpoints.at("get:/a");
  EXPECT_TRUE(e.parameters.empty());
  EXPECT_TRUE(e.response_statuses.empty());
  EXPECT_TRUE(e.response_fields.empty());
}

TEST(OpenApiReader, Parameters) {
  ApiSpec spec = parse_ok(R"({"paths":{"/a":{"get":{"parameters":[
      {"name":"id","in":"path","required":true,"schema":{"type":"string"}},
      {"name":"id","in":"query","schema":{"type":"integer"}},
      {"$ref":"#/components/parameters/X"},
      {"name":""},
      {"name":7,"in":"query"},
      {"name":"flag","required":"true","in":3},
      {"name":"list","in":"header","required":true,"schema":{"type":["string","null"]}},
      "loose",
      {"name":"plain"}]}}}})");
  const auto& params = spec.endpoints.at("get:/a").parameters;
  std::vector<SpecParameter> got;
  // Parameters are keyed by name, so the query "id" replaces the earlier path "id".
  for (const auto& [name, p] : params) {
    EXPECT_EQ(name, p.name);
    got.push_back(p);
  }
  // Entries with a $ref, an empty or non-string name, or no object form are dropped. "in" defaults
  // to "query" when missing or not a string. Only a JSON true counts as required, so the string
  // "true" gives false. A non-string schema type reads "any".
  const std::vector<SpecParameter> want = {
      {"flag", "query", "any", false},
      {"id", "query", "integer", false},
      {"list", "header", "any", true},
      {"plain", "query", "any", false},
  };
  EXPECT_EQ(got, want);
}

TEST(OpenApiReader, StatusesAreSortedAndAlwaysListed) {
  ApiSpec spec = parse_ok(
      R"({"paths":{"/a":{"get":{"responses":{"404":{},"200":{"content":{}},"default":"x","2XX":null}}}}})");
  // Every status is listed whatever its value, even a string or null, sorted as text, so "2XX"
  // falls between "200" and "404".
  EXPECT_EQ(spec.endpoints.at("get:/a").response_statuses,
            (std::vector<std::string>{"200", "2XX", "404", "default"}));
}

TEST(OpenApiReader, FlattenedFields) {
  struct Case {
    const char* schema;
    std::vector<std::string> fields;
  };
  // Nested properties join with '.', and array items with "[].". Only typed object properties and
  // array items with properties are entered: arrays of scalars or of arrays, an untyped or $ref
  // property, a root array, a properties array and a root $ref add nothing below. Since "a.b"
  // follows "a" in the properties map, it overwrites the nested field of that path. An empty name
  // adds ":object" and leaves its children unprefixed.
  const Case cases[] = {
      {R"({"type":"object","properties":{"id":{"type":"integer"},"owner":{"type":"object","properties":{"name":{"type":"string"}}}}})",
       {"id:integer", "owner:object", "owner.name:string"}},
      {R"({"properties":{"tags":{"type":"array","items":{"properties":{"label":{"type":"string"}}}}}})",
       {"tags:array", "tags[].label:string"}},
      {R"({"properties":{"tags":{"type":"array","items":{"type":"string"}}}})", {"tags:array"}},
      {R"({"properties":{"m":{"type":"array","items":{"type":"array","items":{"properties":{"x":{}}}}}}})",
       {"m:array"}},
      {R"({"properties":{"a":{"type":"object","properties":{"b":{"type":"integer"}}},"a.b":{"type":"string"}}})",
       {"a:object", "a.b:string"}},
      {R"({"properties":{"":{"type":"object","properties":{"x":{"type":"boolean"}}}}})", {":object", "x:boolean"}},
      {R"({"properties":{"r":{"$ref":"#/components/schemas/R"},"u":{"properties":{"v":{}}}}})", {"r:any", "u:any"}},
      {R"({"type":"array","items":{"properties":{"id":{}}}})", {}},
      {R"({"properties":[{"id":{}}]})", {}},
      {R"({"$ref":"#/components/schemas/R"})", {}},
  };
  for (const Case& c : cases) {
    ApiSpec spec = parse_ok(with_body(c.schema));
    EXPECT_EQ(fields_of(spec.endpoints.at("get:/x")), c.fields) << c.schema;
  }
}

TEST(OpenApiReader, OnlyPlainJsonBodiesAreRead) {
  ApiSpec spec = parse_ok(R"({"paths":{"/a":{"get":{"responses":{
      "200":{"content":{"application/json; charset=utf-8":{"schema":{"properties":{"a":{}}}},
                        "text/plain":{"schema":{"properties":{"b":{}}}}}},
      "201":{"content":{"application/json":{"schema":{"properties":{"c":{}}}}}}}}}}})");
  // Only the media key exactly "application/json" is read; a charset suffix or text/plain is
  // skipped.
  EXPECT_EQ(fields_of(spec.endpoints.at("get:/a")), (std::vector<std::string>{"c:any"}));
}

TEST(OpenApiReader, LaterStatusReplacesAField) {
  ApiSpec spec = parse_ok(R"({"paths":{"/a":{"get":{"responses":{
      "404":{"content":{"application/json":{"schema":{"properties":{"id":{"type":"string"}}}}}},
      "200":{"content":{"application/json":{"schema":{"properties":{"id":{"type":"integer"}}}}}}}}}}})");
  // Statuses are read in sorted order, "200" before "404", so the 404 body's string type
  // overwrites the integer.
  EXPECT_EQ(fields_of(spec.endpoints.at("get:/a")), (std::vector<std::string>{"id:string"}));
}

TEST(OpenApiReader, DuplicateKeysKeepTheLast) {
  // Duplicate JSON keys keep the last value, in info and in paths alike, so the first /a with its
  // get disappears.
  ApiSpec spec = parse_ok(R"({"info":{"title":"A","title":"B"},"paths":{"/a":{"get":{}},"/a":{"post":{}}}})");
  EXPECT_EQ(spec.title, "B");
  EXPECT_EQ(keys_of(spec), (std::vector<std::string>{"post:/a"}));
}

TEST(OpenApiReader, FailuresCarryThePrefixAndPosition) {
  struct Case {
    std::string text;
    const char* message;
  };
  // The column is zero-based at end of input. Text after a complete value is rejected, and YAML is
  // not JSON. 128 nested arrays exceed the nesting limit.
  const Case cases[] = {
      {"", "JSON parse error: EOF while parsing a value at line 1 column 0"},
      {"{} x", "JSON parse error: trailing characters at line 1 column 4"},
      {"openapi: 3.0.0\n", "JSON parse error: expected value at line 1 column 1"},
      {std::string(128, '[') + std::string(128, ']'), nullptr},
  };
  for (const Case& c : cases) {
    auto spec = parse_openapi_spec(c.text);
    ASSERT_FALSE(spec.has_value()) << c.text;
    if (c.message != nullptr) {
      EXPECT_EQ(spec.error(), c.message);
    } else {
      EXPECT_TRUE(spec.error().starts_with("JSON parse error: ")) << spec.error();
    }
  }
  // One level fewer parses, so the limit falls between 127 and 128 nested arrays.
  EXPECT_TRUE(parse_openapi_spec(std::string(127, '[') + std::string(127, ']')).has_value());
}

TEST(OpenApiReader, DeepPropertiesWithinTheNestingLimit) {
  // 60 nested object properties: two JSON levels each, under the body's own nesting.
  std::string schema;
  std::string want = "p";
  for (int i = 0; i < 55; ++i) schema += R"({"type":"object","properties":{"p":)";
  schema += "{}";
  for (int i = 0; i < 55; ++i) schema += "}}";
  // with_body opens eight levels, and each wrapper two (its object and properties), so the
  // innermost {} sits at 8 + 110 + 1 = 119, under the limit.
  ApiSpec spec = parse_ok(with_body(schema));
  const auto& fields = spec.endpoints.at("get:/x").response_fields;
  // The root wrapper adds no field itself. Wrappers 2 to 55 and the final {} each add one, giving
  // 55 paths, the deepest being 55 'p' names joined by dots.
  EXPECT_EQ(fields.size(), 55u);
  for (int i = 1; i < 55; ++i) want += ".p";
  EXPECT_TRUE(fields.contains(want));
}

}  // namespace
