#include "engines/compression/router.hpp"

#include <optional>

#include "engines/compression/detector.hpp"
#include "engines/compression/diff_compressor.hpp"
#include "engines/compression/log_compressor.hpp"
#include "engines/compression/smart_crusher/config.hpp"
#include "engines/compression/smart_crusher/walker.hpp"
#include "engines/compression/text_crusher/text_crusher.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "text/unicode.hpp"

namespace nolvex::compression {

namespace {

// ---- The roads, one call site each. A road's text that equals the input is
// the input, so outside the JSON road the text is returned as it is.

// The JSON road: the whole, untrimmed text parsed again (JSON allows only
// its own four white-space characters around the value), walked, and written
// compact. Nothing when that parse fails, so the input comes back as it was.
std::optional<std::string> json_road(std::string_view content) {
  const SmartCrusherConfig& config = smart_crusher_config();
  std::expected<json::Value, json::ReadError> parsed = json::parse(content);
  if (!parsed) return std::nullopt;
  return json::write_compact(walk_value(*parsed, 0, config).value);
}

std::string diff_road(std::string_view content) { return compress_diff(content).compressed; }

std::string log_road(std::string_view content) { return compress_log(content); }

std::string text_road(std::string_view content) { return crush_text(content); }

}  // namespace

std::string route_content(std::string_view content) {
  if (content.size() < kMinRoutedBytes) return std::string(content);
  const std::string_view trimmed = text::trim(content);
  if (trimmed.empty()) return text_road(content);

  if (trimmed.front() == '[' && json::parse(trimmed)) {
    // The reference is the trimmed text: an array already in compact form
    // comes back as given, surrounding white space included.
    std::optional<std::string> out = json_road(content);
    if (!out || *out == trimmed) return std::string(content);
    return std::move(*out);
  }

  switch (detect_content_kind(content)) {
    case ContentKind::Diff:
      return diff_road(content);
    case ContentKind::Html:
      return std::string(content);
    case ContentKind::Log:
      return log_road(content);
    case ContentKind::JsonArray:
    case ContentKind::SearchResults:
    case ContentKind::PlainText:
      break;
  }
  return text_road(content);
}

}  // namespace nolvex::compression
