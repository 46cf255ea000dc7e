// Fuzzes the schema diff on two descriptions: the input is cut at its first
// NUL byte (or in half when it holds none) into the old and the new text. Checks
// that each text gives a model or the reader's positioned message, that a
// model compared with itself shows no change, that the diff of two models is
// strict UTF-8 JSON, and that asking again gives the same answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engines/openapi/openapi.hpp"
#include "fuzz_input.hpp"
#include "json/parse.hpp"

namespace {

using nolvex::fuzz::fail;
namespace o = nolvex::openapi;

void check_read(const std::expected<o::ApiSpec, std::string>& spec) {
  if (spec) {
    if (!o::diff_specs(*spec, *spec).endpoint_changes.empty()) fail("a description differs from itself");
    return;
  }
  const std::string& m = spec.error();
  if (!m.starts_with("JSON parse error: ") || m.find(" at line ") == std::string::npos) {
    fail("an unknown read message");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
