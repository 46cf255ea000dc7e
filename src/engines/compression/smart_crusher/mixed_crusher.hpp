// The mixed-array crusher: splits an array of several value kinds into one
// group per kind, lets the object, string and number rules choose in the large
// groups, keeps the other groups whole and puts the kept elements back in
// array order.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engines/compression/smart_crusher/config.hpp"
#include "engines/compression/smart_crusher/index_set.hpp"
#include "engines/compression/smart_crusher/number_crusher.hpp"
#include "json/value.hpp"

namespace nolvex::compression {

struct MixedCrush {
  std::vector<json::Value> items;
  std::string label;
  std::size_t first_dropped = 0;  // the lowest index left out; the count when none was
};

MixedCrush crush_mixed_array(std::span<const json::Value> elements,
                             const SmartCrusherConfig& config);

// The positions crush_mixed_array keeps, for callers that write the kept
// elements where they lie instead of copies of them.
struct MixedKeep {
  std::optional<IndexSet> kept;  // none when every element is kept
  std::string label;             // empty when skipped
};
MixedKeep keep_mixed(std::span<const json::Value> elements, const SmartCrusherConfig& config, Label label);

}  // namespace nolvex::compression
