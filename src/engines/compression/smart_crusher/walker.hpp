// The value walker, entry of the JSON smart crusher: goes through a parsed
// value depth first, hands long arrays and objects with many keys to their
// crushers, moves long strings into the CCR store behind markers and crushes
// strings that hold JSON in place. The input is never modified.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engines/compression/smart_crusher/config.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"

namespace nolvex::compression {

// Values nested this deep below the walked root are left as they are.
inline constexpr std::uint64_t kMaxWalkDepth = 50;

struct WalkResult {
  json::Value value;
  std::string label;  // comma-joined strategy labels; empty when nothing was done
};

WalkResult walk_value(const json::Value& value, std::uint64_t depth,
                      const SmartCrusherConfig& config);

// The compact text of walk_value(value, 0, config).value, written from what
// the crushers return where they stand for the whole value, so a long result
// is written once.
// `source`, the text the value was parsed from (or nothing), sizes the
// output once: most outputs are shorter, and room left untouched costs
// address space only. Number arrays copy the floats whose literals are
// their text from it. `root_strings`, when given, is what parse_viewing
// wrote of the value's strings; a root string array takes it over.
std::string walk_to_compact(const json::Value& value, const SmartCrusherConfig& config, std::string_view source = {},
                            json::PlainStringsText* root_strings = nullptr);

}  // namespace nolvex::compression
