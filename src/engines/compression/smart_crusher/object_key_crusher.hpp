// The object-key crusher: thins an object with many large members down to
// its error members, its small members, its first and last keys and a few
// evenly spaced ones.
#pragma once

#include <string>

#include "engines/compression/smart_crusher/config.hpp"
#include "json/value.hpp"

namespace nolvex::compression {

// The label of an object left whole; the walker then keeps its own copy.
inline constexpr std::string_view kObjectPassthrough = "object:passthrough";

struct ObjectCrush {
  json::Object object;
  std::string label;
  std::size_t first_dropped = 0;  // the lowest member index (in key order) left out; the count when none was
};

ObjectCrush crush_object_keys(const json::Object& object, const CrushConfig& config);

}  // namespace nolvex::compression
