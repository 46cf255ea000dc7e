/*
 * Pins three behaviours: how classify_field turns a field text into a ContractCheck, how
 * build_suites groups those checks per spec, and how python_type_for maps schema type names.
 * classify_field looks only at a leading prefix. "parameters." makes a RequestHasParam check named
 * by the rest of the text. "response." makes a ResponseHasField check on the rest. Anything else
 * becomes a ResponseHasField check with a generic "must be verified" description.
 */
#include "engines/contracts/suites.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace nolvex::contracts;

struct FieldCase {
  const char* input;
  const char* field;
  const char* description;
  const char* param;  // nullptr: a response check
};

class ClassifyField : public testing::TestWithParam<FieldCase> {};

// Only the first prefix is removed, so "response.response.a" keeps field "response.a".
// "parameters.response.x" stays a request check whose name is "response.x". A request check keeps
// the whole text as its field.
TEST_P(ClassifyField, ByItsFirstPrefix) {
  const FieldCase& c = GetParam();
  const ContractCheck check = classify_field(c.input);
  EXPECT_EQ(check.field, c.field);
  EXPECT_EQ(check.description, c.description);
  if (c.param != nullptr) {
    ASSERT_TRUE(std::holds_alternative<RequestHasParam>(check.kind));
    EXPECT_EQ(std::get<RequestHasParam>(check.kind).name, c.param);
  } else {
    EXPECT_TRUE(std::holds_alternative<ResponseHasField>(check.kind));
  }
}

// Prefixes match case-sensitively and need their dot, so "Parameters.x" and "responses.200" fall
// to the generic text; an empty remainder still classifies.
INSTANTIATE_TEST_SUITE_P(
    Prefixes, ClassifyField,
    testing::Values(
        FieldCase{"parameters.limit", "parameters.limit", "parameter 'limit' must be present in request", "limit"},
        FieldCase{"parameters.", "parameters.", "parameter '' must be present in request", ""},
        FieldCase{"parameters.response.x", "parameters.response.x",
                  "parameter 'response.x' must be present in request", "response.x"},
        FieldCase{"response.data.id", "data.id", "response field 'data.id' must exist in new schema", nullptr},
        FieldCase{"response.response.a", "response.a", "response field 'response.a' must exist in new schema",
                  nullptr},
        FieldCase{"response.", "", "response field '' must exist in new schema", nullptr},
        FieldCase{"responses.200", "responses.200", "field 'responses.200' must be verified", nullptr},
        FieldCase{"Parameters.x", "Parameters.x", "field 'Parameters.x' must be verified", nullptr},
        FieldCase{"", "", "field '' must be verified", nullptr}));

// Checks keep field order and duplicates, so the two "x" entries give equal descriptions. The
// method text is copied unchanged, and a spec with no fields still yields a suite, with no checks.
TEST(BuildSuites, OneSuitePerSpecAndOneCheckPerFieldInOrder) {
  const std::vector<nolvex::records::VerificationSpec> specs = {
      {"/a", "Post", {"x", "x", "parameters.p"}}, {"/b", "", {}}};
  const std::vector<ContractSuite> suites = build_suites(specs);
  ASSERT_EQ(suites.size(), 2u);
  EXPECT_EQ(suites[0].endpoint, "/a");
  EXPECT_EQ(suites[0].method, "Post");
  ASSERT_EQ(suites[0].checks.size(), 3u);
  EXPECT_EQ(suites[0].checks[0].description, suites[0].checks[1].description);
  EXPECT_EQ(suites[0].checks[2].field, "parameters.p");
  EXPECT_TRUE(suites[1].checks.empty());
}

// Only exact lower-case names map; another case, a trailing space, "null" or an empty name all
// give "object".
TEST(PythonTypeFor, ExactNamesOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"string", "str"},   {"integer", "int"}, {"number", "(int, float)"}, {"boolean", "bool"},
      {"array", "list"},   {"object", "dict"}, {"Number", "object"},       {"", "object"},
      {"string ", "object"}, {"null", "object"}};
  for (const auto& [name, python] : cases) EXPECT_EQ(python_type_for(name), python) << name;
}

}  // namespace
