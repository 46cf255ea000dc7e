// Fuzzes schema_diff end to end. The input holds two descriptions split at
// its first 0xFF byte (a byte no UTF-8 text holds); without one, the text is
// diffed against itself, which must find no change. A failure is the reader's
// prefixed message, the old text's first; a result must be strict UTF-8, read
// back as JSON, agree with its own counts and order, and be the same when
// asked again; the models must keep their key invariants.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "engines/openapi/openapi.hpp"
#include "fuzz_input.hpp"
#include "json/parse.hpp"

namespace {

using nolvex::fuzz::fail;
namespace oa = nolvex::openapi;

void check_model(const oa::ApiSpec& spec) {
  if (spec.endpoint_count != spec.endpoints.size()) fail("endpoint_count is not the map's size");
  for (const auto& [key, e] : spec.endpoints) {
    if (key != oa::endpoint_key(e.method, e.path)) fail("an endpoint key that is not method:path");
    for (const auto& [name, p] : e.parameters) {
      if (name.empty() || name != p.name) fail("a parameter key that is not its name");
    }
    for (const auto& [path, f] : e.response_fields) {
      if (path != f.path) fail("a field key that is not its path");
    }
    if (!std::is_sorted(e.response_statuses.begin(), e.response_statuses.end()) ||
        std::adjacent_find(e.response_statuses.begin(), e.response_statuses.end()) !=
            e.response_statuses.end()) {
      fail("statuses not sorted and unique");
    }
  }
}

void check_result(const oa::SchemaDiffResult& r) {
  std::uint64_t counts[3] = {};
  for (std::size_t i = 0; i < r.endpoint_changes.size(); ++i) {
    const oa::EndpointDiff& d = r.endpoint_changes[i];
    if (d.changes.empty()) fail("a listed operation without changes");
    if (i > 0 && !oa::compare_endpoint_diffs(r.endpoint_changes[i - 1], d)) {
      fail("operations not in strict path, method order");
    }
    for (const oa::SchemaChange& c : d.changes) ++counts[static_cast<std::size_t>(c.severity)];
  }
  if (std::tie(counts[0], counts[1], counts[2]) != std::tie(r.info_count, r.warning_count, r.breaking_count)) {
    fail("counts that differ from the changes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* split = std::find(data, data + size, std::uint8_t{0xFF});
  const bool pair = split != data + size;
  const std::string old_json = nolvex::fuzz::strict_utf8(data, static_cast<std::size_t>(split - data));
  const std::string new_json =
      pair ? nolvex::fuzz::strict_utf8(split + 1, static_cast<std::size_t>(data + size - split - 1)) : old_json;

  auto out = oa::schema_diff(old_json, new_json);
  auto old_spec = oa::parse_openapi_spec(old_json);
  auto new_spec = oa::parse_openapi_spec(new_json);
  if (!out) {
    if (!out.error().starts_with("JSON parse error: ")) fail("a failure without the reader's prefix");
    if (out.error().find(" at line ") == std::string::npos) fail("a failure without its position");
    const std::string& first = !old_spec ? old_spec.error() : new_spec ? std::string() : new_spec.error();
    if (out.error() != first) fail("the failure is not the first failing text's");
    return 0;
  }
  if (!old_spec || !new_spec) fail("a result although a text fails alone");
  check_model(*old_spec);
  check_model(*new_spec);
  const oa::SchemaDiffResult r = oa::diff_specs(*old_spec, *new_spec);
  check_result(r);
  if (!pair && !r.endpoint_changes.empty()) fail("a text differs from itself");
  if (oa::write_schema_diff_result(r) != *out) fail("the written result differs from the model's");
  if (!nolvex::fuzz::is_strict_utf8(*out)) fail("the result is not strict UTF-8");
  if (!nolvex::json::parse(*out)) fail("the result does not read back as JSON");
  auto again = oa::schema_diff(old_json, new_json);
  if (!again || *again != *out) fail("a second call gave another result");
  return 0;
}
