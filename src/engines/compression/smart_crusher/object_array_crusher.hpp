// The crusher of arrays of objects: keeps the rows as they are, replaces the
// array by a lossless compacted text, or keeps a chosen set of rows and files
// the whole array in the CCR store behind a pager. The walker and the
// mixed-array crusher call it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engines/compression/smart_crusher/config.hpp"
#include "engines/compression/smart_crusher/row_texts.hpp"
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
  // The input rows' compact texts when the crusher wrote them, and which row
  // each item is an unchanged copy of (empty when the items are not all such
  // copies): a writer of the items can copy their texts instead.
  std::unique_ptr<const RowTexts> row_texts;
  std::vector<std::size_t> item_rows;
};

// `rows` are all objects (the callers make sure). Reports no failure. With
// `items_as_texts`, items that would be unchanged copies of rows written in
// `row_texts` are left out of `items`, and only `item_rows` names them.
// Unless `labelled`, the caller reads no strategy label, which is then empty
// where the kept rows are known before a strategy is chosen.
CrushResult crush_object_array(std::span<const json::Value> rows, const SmartCrusherConfig& config,
                               bool items_as_texts = false, bool labelled = true);

}  // namespace nolvex::compression
