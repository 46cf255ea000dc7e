// The crusher of arrays of objects: keeps the rows as they are, replaces the
// array by a lossless compacted text, or keeps a chosen set of rows and files
// the whole array in the CCR store behind a pager. The walker and the
// mixed-array crusher call it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engines/compression/smart_crusher/config.hpp"
#include "json/value.hpp"

namespace nolvex::compression {

struct CrushResult {
  // What stands for the array, in output order; empty when `compacted` does.
  std::vector<json::Value> items;
  std::string strategy;            // the strategy label
  std::string pager_text;          // the pager object as compact JSON; empty: none
  std::optional<std::string> ccr_key;    // where the whole array was stored
  std::optional<std::string> compacted;  // the lossless text that replaces the array
  std::optional<std::string> format;     // the compaction form of `compacted`
};

// `rows` are all objects (the callers make sure). Reports no failure.
CrushResult crush_object_array(std::span<const json::Value> rows, const SmartCrusherConfig& config);

}  // namespace nolvex::compression
