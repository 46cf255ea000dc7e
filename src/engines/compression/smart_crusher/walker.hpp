// The value walker, entry of the JSON smart crusher: goes through a parsed
// value depth first, hands long arrays and objects with many keys to their
// crushers, moves long strings into the CCR store behind markers and crushes
// strings that hold JSON in place. The input is never modified.
#pragma once

#include <cstdint>
#include <string>

#include "engines/compression/smart_crusher/config.hpp"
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

}  // namespace nolvex::compression
