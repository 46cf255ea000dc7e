#include "engines/compression/router.hpp"

namespace nolvex::compression {

std::string route_content(std::string_view content) {
  if (content.size() < kMinRoutedBytes) return std::string(content);
  // The roads arrive with their compressors; until then every input stays as it is.
  return std::string(content);
}

}  // namespace nolvex::compression
