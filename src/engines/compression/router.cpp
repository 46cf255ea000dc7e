#include "engines/compression/router.hpp"

#include <expected>
#include <utility>

#include "engines/compression/detector.hpp"
#include "engines/compression/diff_compressor.hpp"
#include "engines/compression/log_compressor.hpp"
#include "engines/compression/smart_crusher/config.hpp"
#include "engines/compression/smart_crusher/walker.hpp"
#include "engines/compression/text_crusher/text_crusher.hpp"
#include "json/parse.hpp"
#include "text/unicode.hpp"

namespace nolvex::compression {

namespace {

// ---- The roads, one call site each. A road's text that equals the input is
// the input, so outside the JSON road the text is returned as it is.

// The JSON road: the parsed array or object walked and written compact.
std::string json_road(const json::Value& parsed, std::string_view source, json::PlainStringsText& strings) {
  return walk_to_compact(parsed, smart_crusher_config(), source, &strings);
}

// JSON's own white space: space, tab, line feed, carriage return.
bool only_json_white_space(std::string_view s) {
  return s.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

std::string diff_road(std::string_view content) { return compress_diff(content).compressed; }

std::string log_road(std::string_view content) { return compress_log(content); }

std::string text_road(std::string_view content) { return crush_text(content); }

// A road's text, or nothing when it is the input.
std::optional<std::string> changed(std::string out, std::string_view content) {
  if (out == content) return std::nullopt;
  return out;
}

}  // namespace

std::string route_content(std::string_view content) {
  std::optional<std::string> out = route_content_changed(content);
  return out ? std::move(*out) : std::string(content);
}

std::optional<std::string> route_content_changed(std::string_view content) {
  if (content.size() < kMinRoutedBytes) return std::nullopt;
  const std::string_view trimmed = text::trim(content);
  if (trimmed.empty()) return changed(text_road(content), content);

  // An array or an object: API responses and package indexes are JSON
  // documents whose root is an object, and the text crusher would break them
  // into fragments that are no JSON.
  if (trimmed.front() == '[' || trimmed.front() == '{') {
    // The value views its long strings in the text, which outlives it.
    json::PlainStringsText strings;
    if (std::expected<json::Value, json::ReadError> parsed = json::parse_viewing(trimmed, strings)) {
      // The road reads the whole, untrimmed text, and JSON allows only its
      // own white space around the value: other white space the trim took
      // makes that text no JSON, so it comes back as it was. Otherwise the
      // whole text holds the same value, and the first parse serves both.
      const auto lead = static_cast<std::size_t>(trimmed.data() - content.data());
      if (!only_json_white_space(content.substr(0, lead)) ||
          !only_json_white_space(content.substr(lead + trimmed.size()))) {
        return std::nullopt;
      }
      // The reference is the trimmed text: a value already in compact form
      // comes back as given, surrounding white space included.
      std::string out = json_road(*parsed, trimmed, strings);
      if (out == trimmed) return std::nullopt;
      return changed(std::move(out), content);
    }
  }

  switch (detect_content_kind(content)) {
    case ContentKind::Diff:
      return changed(diff_road(content), content);
    case ContentKind::Html:
      return std::nullopt;
    case ContentKind::Log:
      return changed(log_road(content), content);
    case ContentKind::JsonArray:
    case ContentKind::SearchResults:
    case ContentKind::PlainText:
      break;
  }
  return changed(text_road(content), content);
}

}  // namespace nolvex::compression
