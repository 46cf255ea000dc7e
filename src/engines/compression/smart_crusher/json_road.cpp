#include "engines/compression/smart_crusher/json_road.hpp"

#include "engines/compression/smart_crusher/walker.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"

namespace nolvex::compression {

std::string compress_json_array(std::string_view content, std::string_view trimmed,
                                const SmartCrusherConfig& config) {
  // White space that Unicode trims but JSON does not allow (a form feed, a
  // no-break space) makes the whole text unreadable: it is left as given.
  auto value = json::parse(content);
  if (!value) return std::string(content);
  const WalkResult walked = walk_value(*value, 0, config);
  std::string text = json::write_compact(walked.value);
  if (text == trimmed) return std::string(content);
  return text;
}

}  // namespace nolvex::compression
