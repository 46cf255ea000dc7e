// Chooses a few rows that stand for a whole array being shortened: some near
// the front, some near the back and some in the middle, spread evenly or
// chosen for how much they differ, never two objects of the same content.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engines/compression/smart_crusher/config.hpp"
#include "engines/compression/smart_crusher/field_stats.hpp"
#include "engines/compression/smart_crusher/row_texts.hpp"
#include "json/value.hpp"

namespace nolvex::compression {

enum class AnchorMode : std::uint8_t { Cluster, TimeSeries, SmartSample };

// The anchor keys of the objects admitted during one selection.
using AnchorSeen = SeenTexts;

// What the caller already holds about the items, when it has them: their
// texts and their field index (built with those texts). Without them the
// scores write and index the items themselves.
struct AnchorInputs {
  const RowTexts* texts = nullptr;
  const FieldIndex* index = nullptr;
};

// Ascending, distinct row indices.
std::vector<std::uint64_t> select_anchor_indices(const AnchorConfig& config, std::span<const json::Value> items,
                                                 std::uint64_t target, AnchorMode mode, AnchorInputs inputs = {});

// At most `count` positions in [start, end), evenly spaced or, when `scored`,
// the best scoring of a few evenly spaced candidates.
std::vector<std::uint64_t> select_anchors_in_range(std::span<const json::Value> items, std::uint64_t start,
                                                   std::uint64_t end, std::uint64_t count, AnchorSeen& seen,
                                                   bool scored, std::uint64_t oversample, bool dedupe,
                                                   AnchorInputs inputs = {});

// Whether the row may become an anchor: objects only once per content.
// Unless `peek`, an admitted object's id is recorded in `seen`.
// `texts`, when given, are the items' texts.
bool admit_unique_item(bool dedupe, std::span<const json::Value> items, std::uint64_t index, AnchorSeen& seen,
                       bool peek, const RowTexts* texts = nullptr);

struct AnchorCounts {
  std::uint64_t front = 0, back = 0, middle = 0;
};
// How many anchors of `keep` go to each region in a mode.
AnchorCounts anchor_counts(const AnchorConfig& config, std::uint64_t keep, AnchorMode mode);

}  // namespace nolvex::compression
