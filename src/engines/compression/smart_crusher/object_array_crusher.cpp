#include "engines/compression/smart_crusher/object_array_crusher.hpp"

namespace nolvex::compression {

// Placeholder until row selection and compaction arrive: every row is kept.
CrushResult crush_object_array(std::span<const json::Value> rows,
                               const SmartCrusherConfig& /*config*/) {
  CrushResult result;
  result.items.assign(rows.begin(), rows.end());
  result.strategy = "none:adaptive_at_limit";
  return result;
}

}  // namespace nolvex::compression
