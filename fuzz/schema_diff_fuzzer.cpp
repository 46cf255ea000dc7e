// Fuzzes schema_diff end to end. The input holds two descriptions split at
// its first 0xFF byte (a byte no UTF-8 text holds); without one, the text is
// diffed against itself, which must find no change. A failure is the reader's
// prefixed message, the old text's first; a result must be strict UTF-8, read
// back as JSON, agree with its own counts and order, and be the same when
// asked again; the models must keep their key invariants.
#include <algorithm>
// Fuzzes the schema diff on two descriptions: the input is cut at its first
// NUL byte (or in half when it holds none) into the old and the new text. Checks
// that each text gives a model or the reader's positioned message, that a
// model compared with itself shows no change, that the diff of two models is
// strict UTF-8 JSON, and that asking again gives the same answer.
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
namespace o = nolvex::openapi;
void check_read(const std::expected<o::ApiSpec, std::string>& spec) {
  if (spec) {
    if (!o::diff_specs(*spec, *spec).endpoint_changes.empty()) fail("a description differs from itself");
    return;
  const std::string& m = spec.error();
  if (!m.starts_with("JSON parse error: ") || m.find(" at line ") == std::string::npos) {
    fail("an unknown read message");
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
  const std::string text = nolvex::fuzz::strict_utf8(data, size);
  std::size_t cut = text.find('\0');
  const std::size_t skip = cut == std::string::npos ? 0 : 1;
  if (cut == std::string::npos) cut = text.size() / 2;
  const std::string_view old_text = std::string_view(text).substr(0, cut);
  const std::string_view new_text = std::string_view(text).substr(cut + skip);
  const auto old_spec = o::parse_openapi_spec(old_text);
  const auto new_spec = o::parse_openapi_spec(new_text);
  check_read(old_spec);
  check_read(new_spec);
  const auto out = o::schema_diff(old_text, new_text);
  if (out != o::schema_diff(old_text, new_text)) fail("a second diff differs");
  if (out.has_value() != (old_spec.has_value() && new_spec.has_value())) fail("a diff of a text that was not read");
  if (!out) return 0;
  if (!nolvex::fuzz::is_strict_utf8(*out)) fail("a diff that is not UTF-8");
  if (!nolvex::json::parse(*out)) fail("a diff that is not JSON");
  return 0;
}
