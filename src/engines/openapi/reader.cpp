/*
 * Turns OpenAPI JSON text into an ApiSpec in which each operation under "paths" becomes a
 * SpecEndpoint keyed by method and path. Each endpoint holds its named parameters, its response
 * status names and a flat map of its JSON response fields. The anonymous helpers return null or a
 * fallback for missing or wrongly typed members, so a sparse document yields empty parts rather
 * than an error. Only a JSON parse failure is reported. flatten_schema_fields walks nested object
 * and array schemas recursively and writes into one shared field map.
 */
#include <string>
#include <utility>

#include "engines/openapi/openapi.hpp"
#include "json/parse.hpp"

namespace nolvex::openapi {

namespace {

// Null when `v` is null or not an object, so calls can be chained as read_responses does, and a
// missing level anywhere ends the chain with null.
const json::Value* member(const json::Value* v, std::string_view name) {
  if (v == nullptr || !v->is_object()) return nullptr;
  return v->as_object().find(name);
}

const json::Value* member(const json::Value& v, std::string_view name) { return member(&v, name); }

// The member's text when it is a string, else `fallback`.
std::string string_member(const json::Value* v, std::string_view name, std::string_view fallback) {
  const json::Value* m = member(v, name);
  return std::string(m != nullptr && m->is_string() ? m->as_string() : fallback);
}

bool type_is(const json::Value& schema, std::string_view type) {
  const json::Value* t = member(schema, "type");
  return t != nullptr && t->is_string() && t->as_string() == type;
}

void read_parameters(const json::Value* list, SpecEndpoint& endpoint) {
  if (list == nullptr || !list->is_array()) return;
  for (const json::Value& element : list->as_array()) {
    std::string name = string_member(&element, "name", "");
    // Also drops a reference object, which has no name of its own.
    if (name.empty()) continue;
    SpecParameter p;
    // A parameter without a string "in" is taken as a query parameter.
    p.location = string_member(&element, "in", "query");
    const json::Value* required = member(element, "required");
    // Only a literal JSON true marks it required; a string "true" or a missing member leaves it
    // optional.
    p.required = required != nullptr && required->is_bool() && required->as_bool();
    p.schema_type = schema_type_name(member(element, "schema"));
    p.name = name;
    // Keyed by name alone, so two parameters with one name but different locations keep only the
    // later one.
    endpoint.parameters.insert_or_assign(std::move(name), std::move(p));
  }
}

void read_responses(const json::Value* responses, SpecEndpoint& endpoint) {
  if (responses == nullptr || !responses->is_object()) return;
  const json::ObjectView statuses = responses->as_object();
  endpoint.response_statuses.reserve(statuses.size());
  // Member-name order is byte order, so the statuses come out sorted and a
  // later status replaces the fields an earlier one gave the same path.
  for (const json::Member& status : statuses) {
    // The status is kept as its member name, such as "200" or "default", without any check that it
    // is numeric.
    endpoint.response_statuses.emplace_back(status.first.view());
    // Only an application/json body is read. Any missing level makes schema null, and that status
    // then contributes no fields.
    const json::Value* schema = member(member(member(status.second, "content"), "application/json"), "schema");
    if (schema != nullptr) flatten_schema_fields(*schema, "", endpoint.response_fields);
  }
}

SpecEndpoint read_endpoint(std::string_view path, std::string_view method, const json::Value& op) {
  SpecEndpoint endpoint;
  endpoint.path = path;
  endpoint.method = method;
  read_parameters(member(op, "parameters"), endpoint);
  read_responses(member(op, "responses"), endpoint);
  return endpoint;
}

}  // namespace

// The method and path are joined as given, so method "get" and path "/pets" give "get:/pets".
std::string endpoint_key(std::string_view method, std::string_view path) {
  std::string key;
  key.reserve(method.size() + 1 + path.size());
  key += method;
  key += ':';
  key += path;
  return key;
}

SpecSummary summary_of(const ApiSpec& spec) {
  return SpecSummary{spec.title, spec.version, spec.endpoint_count};
}

// Also "any" for a null schema, since only a string "type" is read.
std::string schema_type_name(const json::Value* schema) {
  const json::Value* type = member(schema, "type");
  if (type != nullptr && type->is_string()) return std::string(type->as_string());
  return "any";
}

void flatten_schema_fields(const json::Value& schema, std::string_view prefix,
                           TextMap<ResponseField>& fields) {
  const json::Value* properties = member(schema, "properties");
  if (properties == nullptr || !properties->is_object()) return;
  for (const json::Member& property : properties->as_object()) {
    std::string path;
    if (prefix.empty()) {
      path = property.first.view();
    } else {
      path.reserve(prefix.size() + 1 + property.first.size());
      path += prefix;
      path += '.';
      path += property.first.view();
    }
    const json::Value& schema_of = property.second;
    // Every property gets an entry, including the object and array ones whose children follow. A
    // later duplicate path replaces the earlier entry.
    fields.insert_or_assign(path, ResponseField{path, schema_type_name(&schema_of)});
    // Nested properties are followed only under an explicit "type" of "object" or "array"; a
    // nested schema without a type is not descended into.
    if (type_is(schema_of, "object")) {
      flatten_schema_fields(schema_of, path, fields);
    } else if (type_is(schema_of, "array")) {
      if (const json::Value* items = member(schema_of, "items")) {
        // A property "data" typed array whose items have a string "id" gives entries "data" and
        // "data[].id".
        path += "[]";
        flatten_schema_fields(*items, path, fields);
      }
    }
  }
}

std::expected<ApiSpec, std::string> parse_openapi_spec(std::string_view text) {
  auto parsed = json::parse(text);
  // The parser's message is kept, with a prefix naming the JSON stage.
  if (!parsed) return std::unexpected("JSON parse error: " + parsed.error().text());
  const json::Value& root = *parsed;

  ApiSpec spec;
  const json::Value* info = member(root, "info");
  // A missing info object or a non-string member falls back to these texts.
  spec.title = string_member(info, "title", "unknown");
  spec.version = string_member(info, "version", "0.0.0");

  const json::Value* paths = member(root, "paths");
  if (paths != nullptr && paths->is_object()) {
    for (const json::Member& item : paths->as_object()) {
      if (!item.second.is_object()) continue;
      const json::ObjectView operations = item.second.as_object();
      // Operations are looked up only under the names in kHttpMethods, so other members of a path
      // item are never read as operations.
      for (std::string_view method : kHttpMethods) {
        const json::Value* op = operations.find(method);
        if (op == nullptr) continue;
        spec.endpoints.insert_or_assign(endpoint_key(method, item.first.view()),
                                        read_endpoint(item.first.view(), method, *op));
      }
    }
  }
  // Counted after insertion, so it equals the number of distinct method and path keys.
  spec.endpoint_count = spec.endpoints.size();
  return spec;
}

}  // namespace nolvex::openapi
