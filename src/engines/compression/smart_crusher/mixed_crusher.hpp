// The mixed-array crusher: splits an array of several value kinds into one
// group per kind, lets the object, string and number rules choose in the large
// groups, keeps the other groups whole and puts the kept elements back in
// array order.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "engines/compression/smart_crusher/config.hpp"
#include "json/value.hpp"

namespace nolvex::compression {

struct MixedCrush {
  std::vector<json::Value> items;
  std::string label;
  std::size_t first_dropped = 0;  // the lowest index left out; the count when none was
};

MixedCrush crush_mixed_array(std::span<const json::Value> elements,
                             const SmartCrusherConfig& config);

}  // namespace nolvex::compression
