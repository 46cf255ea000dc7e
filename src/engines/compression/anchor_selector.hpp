// Chooses a few rows that stand for a whole array being shortened: some near
// the front, some near the back and some in the middle, spread evenly or
// chosen for how much they differ, never two objects of the same content.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "engines/compression/smart_crusher/config.hpp"
#include "json/value.hpp"

namespace nolvex::compression {

enum class AnchorMode : std::uint8_t { Cluster, TimeSeries, SmartSample };

// Anchor ids admitted during one selection.
using AnchorSeen = std::unordered_set<std::string>;

// Ascending, distinct row indices. `row_texts`, the items' compact JSON when
// the caller has it (one per item), spares writing the rows again for scores.
std::vector<std::uint64_t> select_anchor_indices(const AnchorConfig& config, std::span<const json::Value> items,
                                                 std::uint64_t target, AnchorMode mode,
                                                 std::span<const std::string> row_texts = {});

// At most `count` positions in [start, end), evenly spaced or, when `scored`,
// the best scoring of a few evenly spaced candidates.
std::vector<std::uint64_t> select_anchors_in_range(std::span<const json::Value> items, std::uint64_t start,
                                                   std::uint64_t end, std::uint64_t count, AnchorSeen& seen,
                                                   bool scored, std::uint64_t oversample, bool dedupe,
                                                   std::span<const std::string> row_texts = {});

// Whether the row may become an anchor: objects only once per content.
// Unless `peek`, an admitted object's id is recorded in `seen`.
bool admit_unique_item(bool dedupe, std::span<const json::Value> items, std::uint64_t index, AnchorSeen& seen,
                       bool peek);

struct AnchorCounts {
  std::uint64_t front = 0, back = 0, middle = 0;
};
// How many anchors of `keep` go to each region in a mode.
AnchorCounts anchor_counts(const AnchorConfig& config, std::uint64_t keep, AnchorMode mode);

}  // namespace nolvex::compression
