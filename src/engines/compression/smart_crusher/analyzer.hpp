// Classifies an array of objects (time series, log records, search results or
// generic rows), looks for an identifier field and for rows that stand out,
// and from that picks how the object-array crusher chooses its rows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/compression/smart_crusher/config.hpp"
#include "engines/compression/smart_crusher/field_stats.hpp"
#include "json/value.hpp"

namespace nolvex::compression {

enum class DataPattern : std::uint8_t {
  RepetitiveContentWithIds,
  LowUniquenessSafeToSample,
  UniqueEntitiesWithSignal,
  UniqueEntitiesNoSignal,
  MediumUniquenessWithSignal,
  MediumUniquenessNoSignal,
};

std::string_view data_pattern_name(DataPattern pattern);
bool data_pattern_crushable(DataPattern pattern);

enum class CrushStrategy : std::uint8_t { None, Skip, TimeSeries, Cluster, TopN, SmartSample };

std::string_view crush_strategy_name(CrushStrategy strategy);

// A field that detect_score_field takes for relevance scores.
struct ScoreField {
  std::string_view name;
  double confidence = 0.0;
};

struct ArrayAnalysis {
  std::string kind = "generic";  // "time_series", "logs", "search_results" or "generic"
  std::uint64_t item_count = 0;
  FieldStatsTable field_stats;
  std::optional<DataPattern> pattern;
  std::map<std::string, json::Value, std::less<>> constant_fields;
  CrushStrategy strategy = CrushStrategy::None;
  double confidence = 0.0;
  // The score fields, in field order: the crusher's top-n choice reads them
  // again instead of scanning the rows per field. Only they are kept, as
  // only they are ever asked for.
  std::vector<ScoreField> score_fields;
};

// The Shannon entropy of the text's characters (code points) over the
// largest it could have for that many distinct ones; 0 below two of either.
double char_entropy(std::string_view s);

// `config` is the analyzer's copy of the crush settings (min_items, outlier_z).
// `must_keep`, when the caller has found them, are the error rows and
// structural outliers of the items (only whether there are any matters here).
// `index`, when the caller has built it, is the field index of the items.
ArrayAnalysis analyze_array(std::span<const json::Value> items, const CrushConfig& config,
                            const std::vector<std::uint64_t>* must_keep = nullptr,
                            const FieldIndex* index = nullptr);

// Whether some field holds relevance scores surely enough that the analysis
// calls the items search results, and so may choose top-n for them. Only
// numeric fields hold scores: `numeric` are the statistics of the numeric
// fields of `index` (collect_numeric_field_stats).
bool holds_search_scores(const FieldStatsTable& numeric, const FieldIndex& index);

}  // namespace nolvex::compression
