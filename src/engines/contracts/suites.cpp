/*
 * Turns verification specs into the contract-test model. Each field string is classified by its
 * prefix into one check, build_suite keeps the spec's field order, and build_suites returns one
 * suite per spec in input order. python_type_for maps OpenAPI type names to Python type
 * expressions.
 */
#include "engines/contracts/suites.hpp"

#include <array>
#include <utility>

namespace nolvex::contracts {

namespace {

constexpr std::string_view kParametersPrefix = "parameters.";
constexpr std::string_view kResponsePrefix = "response.";

std::string fill_quoted(std::string_view before, std::string_view value, std::string_view after) {
  std::string out;
  out.reserve(before.size() + value.size() + after.size());
  out.append(before).append(value).append(after);
  return out;
}

}  // namespace

ContractCheck classify_field(std::string_view field) {
  // parameters.limit keeps its full text as the field, with the description parameter 'limit' must
  // be present in request and a RequestHasParam named limit. The response branch instead stores
  // the field without its prefix.
  if (field.starts_with(kParametersPrefix)) {
    const std::string_view name = field.substr(kParametersPrefix.size());
    return {std::string(field), fill_quoted("parameter '", name, "' must be present in request"),
            RequestHasParam{std::string(name)}};
  }
  if (field.starts_with(kResponsePrefix)) {
    const std::string_view rest = field.substr(kResponsePrefix.size());
    return {std::string(rest), fill_quoted("response field '", rest, "' must exist in new schema"),
            ResponseHasField{}};
  }
  // Anything else, including a prefix written in another case, becomes a presence check on the
  // field as written.
  return {std::string(field), fill_quoted("field '", field, "' must be verified"),
          ResponseHasField{}};
}

ContractSuite build_suite(const records::VerificationSpec& spec) {
  ContractSuite suite{spec.endpoint, spec.method, {}};
  suite.checks.reserve(spec.fields_to_verify.size());
  for (const std::string& field : spec.fields_to_verify) {
    suite.checks.push_back(classify_field(field));
  }
  return suite;
}

std::vector<ContractSuite> build_suites(const std::vector<records::VerificationSpec>& specs) {
  std::vector<ContractSuite> suites;
  suites.reserve(specs.size());
  for (const records::VerificationSpec& spec : specs) suites.push_back(build_suite(spec));
  return suites;
}

std::string_view python_type_for(std::string_view type_name) {
  // A linear scan over six exact, case-sensitive names; number gives a tuple of both numeric
  // types.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTypes = {{
      {"string", "str"},
      {"integer", "int"},
      {"number", "(int, float)"},
      {"boolean", "bool"},
      {"array", "list"},
      {"object", "dict"},
  }};
  for (const auto& [name, python] : kTypes) {
    if (name == type_name) return python;
  }
  return "object";
}

}  // namespace nolvex::contracts
