// The rows that carry the news in an array of objects: rows whose shape
// breaks the array's (a rare key, or an odd value of a categorical key that
// nearly every row holds) and rows whose text mentions a failure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engines/compression/smart_crusher/field_stats.hpp"
#include "json/value.hpp"

namespace nolvex::compression {

// Ascending element indices (non-objects count but are never reported);
// nothing for arrays of 4 elements or fewer.
std::vector<std::uint64_t> find_structural_outliers(std::span<const json::Value> items);
// The same from an index of `item_count` items, built once for several scans.
std::vector<std::uint64_t> find_structural_outliers(const FieldIndex& index, std::size_t item_count);

// Ascending indices of the objects whose lower-cased text holds an error
// word. `row_texts`, when given, are the items' compact JSON texts.
std::vector<std::uint64_t> find_error_items(std::span<const json::Value> items,
                                            std::optional<std::span<const std::string>> row_texts);
// The same from the items' texts, read in one pass over their whole text.
std::vector<std::uint64_t> find_error_items(std::span<const json::Value> items, const RowTexts& texts);

}  // namespace nolvex::compression
