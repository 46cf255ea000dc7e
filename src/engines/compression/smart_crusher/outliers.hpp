// The rows that carry the news in an array of objects: rows whose shape
// breaks the array's (a rare key, or an odd value of a categorical key that
// nearly every row holds) and rows whose text mentions a failure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/compression/smart_crusher/field_stats.hpp"
#include "json/value.hpp"

namespace nolvex::compression {

// Ascending element indices (non-objects count but are never reported);
// nothing for arrays of 4 elements or fewer.
std::vector<std::uint64_t> find_structural_outliers(std::span<const json::Value> items);
// The same from an index of `item_count` items, built once for several scans.
std::vector<std::uint64_t> find_structural_outliers(const FieldIndex& index, std::size_t item_count);
// The keys, by their numbers in `shapes` (the key shapes of `item_count`
// objects), held by so many of the objects that their values decide.
std::vector<std::uint32_t> structural_common_keys(const KeyShapes& shapes, std::size_t item_count);
// The same as from an index, from the key shapes of `item_count` objects and
// an index of just their structural_common_keys, which may be null when
// there are none.
std::vector<std::uint64_t> find_structural_outliers(const KeyShapes& shapes, const FieldIndex* common,
                                                    std::size_t item_count);

// Ascending indices of the objects whose lower-cased text holds an error
// word. `row_texts`, when given, are the items' compact JSON texts.
std::vector<std::uint64_t> find_error_items(std::span<const json::Value> items,
                                            std::optional<std::span<const std::string>> row_texts);
// The same from the items' texts, read in one pass over their whole text.
std::vector<std::uint64_t> find_error_items(std::span<const json::Value> items, const RowTexts& texts);

// The objects find_error_items finds in the items' texts, one by one from
// the front: the whole text is searched only as far as the reader asks.
// The items and texts must outlive the search.
class ErrorItems {
 public:
  ErrorItems(std::span<const json::Value> items, const RowTexts& texts);
  // The next one, in ascending order; nothing once all are found.
  std::optional<std::uint64_t> next();

 private:
  std::size_t end_of(std::size_t row) const;

  std::span<const json::Value> items_;
  std::string_view whole_;
  std::span<const std::string_view> rows_;
  std::size_t row_ = 0;   // the first row the search has not passed
  std::size_t from_ = 0;  // where in the whole text it goes on
};

}  // namespace nolvex::compression
