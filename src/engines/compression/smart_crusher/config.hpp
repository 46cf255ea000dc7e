// The JSON smart crusher's settings: one process-wide value, built on first use
// and only read afterwards. Every crusher and the walker take the record (and,
// through it, the CCR store) as a parameter, so tests can hand them their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "runtime/ccr/ccr_store.hpp"

namespace nolvex::compression {

// The compaction formatter's interface lives with the compactor; the
// configuration only owns one.
class CompactionFormatter;

struct AnchorConfig {
  double keep_fraction = 0.25;
  std::uint64_t min_anchors = 3;
  std::uint64_t max_anchors = 12;
  double front_weight = 0.5;
  double back_weight = 0.4;
  double middle_weight = 0.1;
  double recency_front_weight = 0.15;
  double recency_back_weight = 0.75;
  std::uint64_t oversample = 3;
  bool scored_middle = true;
  bool dedupe = true;
};

struct CrushConfig {
  std::uint64_t min_items = 5;
  std::uint64_t min_object_tokens = 200;
  double outlier_z = 2.0;
  std::uint64_t max_keep = 15;  // 0: no cap
  double head_fraction = 0.3;
  double tail_fraction = 0.15;
  double min_lossless_savings = 0.15;
  std::uint64_t preview_rows = 0;  // 0: no preview
  bool change_point_windows = true;
  bool factor_constant_fields = false;
  bool dedupe_identical_rows = true;
  bool ccr_enabled = true;
  bool lossless_only = false;
};

// When a string is long enough to move into the CCR store, and how its kind
// is told apart.
struct StringOffloadConfig {
  std::uint64_t min_len = 256;  // bytes; a string must be longer than this
  double min_base64_ratio = 0.95;
  std::uint64_t min_html_tags = 3;
  bool enabled = true;
};

struct CompactionConfig {
  std::uint64_t min_rows = 2;
  double key_presence = 0.8;
  double min_uniform_ratio = 0.6;
  std::uint64_t max_flatten_keys = 6;
  std::uint64_t min_distinct = 2;
  std::uint64_t max_distinct = 8;
  StringOffloadConfig string_offload{};
};

struct SmartCrusherConfig {
  AnchorConfig anchor{};
  CrushConfig crush{};
  // Array analysis reads its own copy (min_items and outlier_z only).
  CrushConfig analyzer{};
  std::shared_ptr<const CompactionFormatter> formatter;
  std::optional<CompactionConfig> compaction;  // absent: no lossless compaction
  std::shared_ptr<ccr::CcrStore> ccr_store;    // absent: puts are skipped
};

// A fresh default configuration with a new, empty store of 1000 entries.
SmartCrusherConfig init_smart_crusher_config();

// The process-wide configuration (and with it the one CCR store), built once.
const SmartCrusherConfig& smart_crusher_config();

}  // namespace nolvex::compression
