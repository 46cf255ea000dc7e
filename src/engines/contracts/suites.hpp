// The model of contract tests: one suite per verification spec, one check per
// field to verify, each check asserting one kind of fact about a response or
// the request parameters. Built from specs before any dialect is chosen.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/verification_spec.hpp"

namespace nolvex::contracts {

struct ResponseHasField {};
struct ResponseFieldType {
  std::string type;  // an OpenAPI type name
};
struct ResponseLacksField {};
struct RequestHasParam {
  std::string name;
};
struct RequestParamType {
  std::string name;
  std::string type;  // an OpenAPI type name
};

// Only ResponseHasField and RequestHasParam are built from specs; the other
// kinds have their renderings so that the model stays whole.
using CheckKind = std::variant<ResponseHasField, ResponseFieldType, ResponseLacksField,
                               RequestHasParam, RequestParamType>;

struct ContractCheck {
  std::string field;
  std::string description;  // test title, docstring and test name
  CheckKind kind;
};

struct ContractSuite {
  std::string endpoint;
  std::string method;  // in its own case
  std::vector<ContractCheck> checks;
};

// One entry of `fields_to_verify`, classified by its prefix.
[[nodiscard]] ContractCheck classify_field(std::string_view field);

[[nodiscard]] ContractSuite build_suite(const records::VerificationSpec& spec);
[[nodiscard]] std::vector<ContractSuite> build_suites(
    const std::vector<records::VerificationSpec>& specs);

// The Python type expression for an OpenAPI type name; "object" for any other.
[[nodiscard]] std::string_view python_type_for(std::string_view type_name);

}  // namespace nolvex::contracts
