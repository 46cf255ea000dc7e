// The JSON road of routing: a text whose trimmed form parsed as an array is
// walked by the smart crusher and written back as compact JSON.
#pragma once

#include <string>
#include <string_view>

#include "engines/compression/smart_crusher/config.hpp"

namespace nolvex::compression {

// The crushed compact text, or `content` itself when that text equals
// `trimmed` or the untrimmed content is no JSON text.
std::string compress_json_array(std::string_view content, std::string_view trimmed,
                                const SmartCrusherConfig& config);

}  // namespace nolvex::compression
