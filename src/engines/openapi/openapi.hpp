// The OpenAPI model and the schema diff. A description is read into a small
// model built for comparison (title, version, and per operation its
// parameters, response statuses and flattened response-body fields), then two
// models are compared operation by operation. Only the JSON reader can fail;
// every member that is missing or of the wrong kind counts as absent.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/pretty.hpp"
#include "json/value.hpp"
#include "records/plan.hpp"
#include "records/spec_summary.hpp"

namespace nolvex::openapi {

using records::Severity;
using records::SpecSummary;

// Maps keyed by text iterate in byte order (std::string compares its chars
// as unsigned) and take string_view keys for lookup.
template <class T>
using TextMap = std::map<std::string, T, std::less<>>;

struct SpecParameter {
  std::string name;         // never empty
  std::string location;     // "in", "query" when it is not a string; not compared
  std::string schema_type;  // schema_type_name of "schema"
  bool required = false;    // only a JSON true
  friend bool operator==(const SpecParameter&, const SpecParameter&) = default;
};

struct ResponseField {
  std::string path;  // equal to its key in SpecEndpoint::response_fields
  std::string schema_type;
  friend bool operator==(const ResponseField&, const ResponseField&) = default;
};

struct SpecEndpoint {
  std::string path;    // the member name under "paths", as written
  std::string method;  // lower case, one of kHttpMethods
  TextMap<SpecParameter> parameters;            // by name, the last definition wins
  std::vector<std::string> response_statuses;   // ascending by bytes
  TextMap<ResponseField> response_fields;       // by field path, of all statuses together
  friend bool operator==(const SpecEndpoint&, const SpecEndpoint&) = default;
};

struct ApiSpec {
  std::string title = "unknown";
  std::string version = "0.0.0";
  std::uint64_t endpoint_count = 0;  // endpoints.size()
  // Keyed "{method}:{path}", so iteration groups operations by method name
  // in byte order, then by path.
  TextMap<SpecEndpoint> endpoints;
  friend bool operator==(const ApiSpec&, const ApiSpec&) = default;
};

// The operation keys read under each path item, in the order they are looked for.
inline constexpr std::string_view kHttpMethods[] = {"get",    "post", "put",    "patch",
                                                    "delete", "head", "options"};

// "{method}:{path}".
std::string endpoint_key(std::string_view method, std::string_view path);

SpecSummary summary_of(const ApiSpec& spec);

// The whole description text into the model, or "JSON parse error: {}" with
// the JSON reader's message (ending " at line {} column {}").
[[nodiscard]] std::expected<ApiSpec, std::string> parse_openapi_spec(std::string_view text);

// The string member "type" of an object schema, else "any".
std::string schema_type_name(const json::Value* schema);

// Adds the fields under the "properties" of `schema` to `fields`, below
// `prefix` (empty at the top of a body).
void flatten_schema_fields(const json::Value& schema, std::string_view prefix,
                           TextMap<ResponseField>& fields);

// ---- the diff

// The variants of EndpointChangeKind, in declaration order.
namespace change {
struct EndpointAdded {
  friend bool operator==(const EndpointAdded&, const EndpointAdded&) = default;
};
struct EndpointRemoved {
  friend bool operator==(const EndpointRemoved&, const EndpointRemoved&) = default;
};
struct ParameterAdded {
  bool required = false;  // the new parameter's
  friend bool operator==(const ParameterAdded&, const ParameterAdded&) = default;
};
struct ParameterRemoved {
  friend bool operator==(const ParameterRemoved&, const ParameterRemoved&) = default;
};
struct ParameterTypeChanged {
  std::string from;
  std::string to;
  friend bool operator==(const ParameterTypeChanged&, const ParameterTypeChanged&) = default;
};
struct ParameterRequiredChanged {
  bool was = false;
  bool now = false;
  friend bool operator==(const ParameterRequiredChanged&, const ParameterRequiredChanged&) = default;
};
struct ResponseFieldAdded {
  friend bool operator==(const ResponseFieldAdded&, const ResponseFieldAdded&) = default;
};
struct ResponseFieldRemoved {
  friend bool operator==(const ResponseFieldRemoved&, const ResponseFieldRemoved&) = default;
};
struct ResponseFieldTypeChanged {
  std::string from;
  std::string to;
  friend bool operator==(const ResponseFieldTypeChanged&, const ResponseFieldTypeChanged&) = default;
};
struct ResponseStatusAdded {
  std::string status;
  friend bool operator==(const ResponseStatusAdded&, const ResponseStatusAdded&) = default;
};
struct ResponseStatusRemoved {
  std::string status;
  friend bool operator==(const ResponseStatusRemoved&, const ResponseStatusRemoved&) = default;
};
}  // namespace change

// Test a kind with std::holds_alternative<change::ParameterRemoved>(kind).
using EndpointChangeKind =
    std::variant<change::EndpointAdded, change::EndpointRemoved, change::ParameterAdded,
                 change::ParameterRemoved, change::ParameterTypeChanged,
                 change::ParameterRequiredChanged, change::ResponseFieldAdded,
                 change::ResponseFieldRemoved, change::ResponseFieldTypeChanged,
                 change::ResponseStatusAdded, change::ResponseStatusRemoved>;

// The variant's name ("ParameterAdded", ...).
std::string_view change_kind_name(const EndpointChangeKind& kind);

struct SchemaChange {
  std::string field_path;  // "", "parameters.{}", "response.{}" or "responses.{}"
  EndpointChangeKind kind;
  Severity severity = Severity::Info;
  std::string description;
  friend bool operator==(const SchemaChange&, const SchemaChange&) = default;
};

struct EndpointDiff {
  std::string path;
  std::string method;                // lower case
  std::vector<SchemaChange> changes;  // never empty, in the order found
  friend bool operator==(const EndpointDiff&, const EndpointDiff&) = default;
};

struct SchemaDiffResult {
  SpecSummary old_spec;
  SpecSummary new_spec;
  std::vector<EndpointDiff> endpoint_changes;  // by path, then method, bytewise
  std::uint64_t breaking_count = 0;
  std::uint64_t warning_count = 0;
  std::uint64_t info_count = 0;
  friend bool operator==(const SchemaDiffResult&, const SchemaDiffResult&) = default;
};

// True when a sorts before b: by path, then method, each bytewise.
bool compare_endpoint_diffs(const EndpointDiff& a, const EndpointDiff& b);

// Compares old against new; reads both, changes neither, cannot fail.
SchemaDiffResult diff_specs(const ApiSpec& old_spec, const ApiSpec& new_spec);

// The result in the pretty record form, as one value at the writer's position.
void write_schema_diff_result(json::PrettyWriter& w, const SchemaDiffResult& result);
std::string write_schema_diff_result(const SchemaDiffResult& result);

// The core of the Python function: parses old, then new (the first failure
// is the message), diffs them and returns the pretty JSON text.
[[nodiscard]] std::expected<std::string, std::string> schema_diff(std::string_view old_json,
                                                                  std::string_view new_json);

}  // namespace nolvex::openapi
