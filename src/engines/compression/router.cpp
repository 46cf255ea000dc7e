#include "engines/compression/router.hpp"

#include "engines/compression/smart_crusher/config.hpp"
#include "engines/compression/smart_crusher/json_road.hpp"
#include "json/parse.hpp"
#include "text/unicode.hpp"

namespace nolvex::compression {

std::string route_content(std::string_view content) {
  if (content.size() < kMinRoutedBytes) return std::string(content);
  const std::string_view trimmed = text::trim(content);
  if (!trimmed.empty() && trimmed.front() == '[' && json::parse(trimmed)) {
    return compress_json_array(content, trimmed, smart_crusher_config());
  }
  // The other roads arrive with their compressors; until then such inputs stay as they are.
  return std::string(content);
}

}  // namespace nolvex::compression
