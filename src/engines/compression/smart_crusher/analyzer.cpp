/*
 * Classifies an array of JSON rows so the crusher can pick how to shrink it. analyze_array builds
 * or borrows a field index, takes per-field statistics from it, and from them derives the data
 * kind (time series, logs or search results), the constant fields, the best identifier field and
 * whether any row stands out as a signal. A uniqueness pattern follows from the mean uniqueness
 * ratios, and a strategy and its confidence from the pattern and kind. The statistics table and
 * the index list fields in the same order, so position f in one pairs with position f in the other
 * throughout. char_entropy and holds_search_scores are also used on their own.
 */
#include "engines/compression/smart_crusher/analyzer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engines/compression/smart_crusher/outliers.hpp"
#include "engines/compression/smart_crusher/stats_math.hpp"
#include "support/panic.hpp"
#include "text/unicode.hpp"

namespace nolvex::compression {
namespace {

// The kind names stored in ArrayAnalysis::kind; each is set only by the first test that holds in
// analyze_array.
constexpr std::string_view kTimeSeries = "time_series";
constexpr std::string_view kLogs = "logs";
constexpr std::string_view kSearchResults = "search_results";

// A string field is time-like when more than half of its string values in the first ten elements
// look like dates.
constexpr std::uint64_t kTimeSampleElements = 10;
constexpr double kDateShare = 0.5;
constexpr std::size_t kDateLength = 10;
constexpr std::size_t kDateTimeLength = 19;

// A string field is message-like above half unique with a mean length over 20; it is level-like
// below a tenth unique with between two and ten distinct values.
constexpr double kMessageRatio = 0.5;
constexpr double kMessageLength = 20.0;
constexpr double kLevelRatio = 0.1;
constexpr std::uint64_t kMinLevels = 2;
constexpr std::uint64_t kMaxLevels = 10;
constexpr double kSearchConfidence = 0.5;

// Identifier tests need at least 0.9 uniqueness; the stronger shapes that pass give the higher
// confidences below, and 0.7 is the fallback above 0.98 uniqueness.
constexpr double kIdentifierRatio = 0.9;
constexpr std::uint64_t kIdentifierSamples = 20;
constexpr double kUuidShare = 0.8;
constexpr double kUniqueRatio = 0.95;
constexpr double kEntropy = 0.7;
constexpr double kLooseUniqueRatio = 0.98;
constexpr double kUuidConfidence = 0.95;
constexpr double kEntropyConfidence = 0.8;
constexpr double kCounterConfidence = 0.9;
constexpr double kNumericIdConfidence = 0.85;
constexpr double kLooseConfidence = 0.7;

// Thresholds of choose_pattern, and the confidence formula: each constant field adds a share of
// 0.2, capped at 0.95.
constexpr double kRepetitive = 0.1;
constexpr double kLowUniqueness = 0.3;
constexpr double kUnique = 0.8;
constexpr double kClusterRatio = 0.5;
constexpr double kConstantBonus = 0.2;
constexpr double kMaxConfidence = 0.95;

bool digit(char c) { return c >= '0' && c <= '9'; }

// DDDD-DD-DD, alone or followed by a T or blank and DD:DD:DD.
bool date_like(std::string_view s) {
  // Reads s[0..9] without a bounds check, so it is called only once the size is exactly 10 or at
  // least 19.
  auto date_at_start = [&] {
    return digit(s[0]) && digit(s[1]) && digit(s[2]) && digit(s[3]) && s[4] == '-' && digit(s[5]) &&
           digit(s[6]) && s[7] == '-' && digit(s[8]) && digit(s[9]);
  };
  if (s.size() == kDateLength) return date_at_start();
  // Sizes 11 to 18 fail; past 19 bytes only the first 19 are checked, so trailing fractions or
  // zones are accepted.
  if (s.size() < kDateTimeLength) return false;
  return date_at_start() && (s[10] == 'T' || s[10] == ' ') && digit(s[11]) && digit(s[12]) && s[13] == ':' &&
         digit(s[14]) && digit(s[15]) && s[16] == ':' && digit(s[17]) && digit(s[18]);
}

bool within(double x, double lo, double hi) { return x >= lo && x <= hi; }

bool time_like(const FieldStats& stats, std::span<const FieldOccurrence> occurrences) {
  if (stats.field_type == FieldType::String) {
    std::size_t strings = 0, dates = 0;
    for (const FieldOccurrence& o : occurrences) {
      // Occurrences come in element order, so the first one from element 10 on ends the sample.
      if (o.element >= kTimeSampleElements) break;
      if (!o.value->is_string()) continue;
      ++strings;
      dates += date_like(o.value->as_string()) ? 1 : 0;
    }
    // Three dates among four strings give 0.75 and pass; two of four give exactly 0.5 and fail.
    return strings > 0 && static_cast<double>(dates) / static_cast<double>(strings) > kDateShare;
  }
  if (stats.field_type == FieldType::Numeric && stats.min() && stats.max()) {
    // Only the minimum is tested against the two ranges; the maximum merely has to exist.
    return within(*stats.min(), 1e9, 2e9) || within(*stats.min(), 1e12, 2e12);
  }
  return false;
}

bool hex_digit(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Five hex groups of 8, 4, 4, 4 and 12 digits joined by four dashes make 36 bytes; either letter
// case passes.
bool uuid_shaped(std::string_view s) {
  constexpr std::array<std::size_t, 5> pieces = {8, 4, 4, 4, 12};
  if (s.size() != 36) return false;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    for (std::size_t j = 0; j < pieces[i]; ++j) {
      if (!hex_digit(s[pos + j])) return false;
    }
    pos += pieces[i];
    if (i + 1 < pieces.size()) {
      if (s[pos] != '-') return false;
      ++pos;
    }
  }
  return true;
}

}  // namespace

// ASCII characters are counted in a table and the rest sorted: a node per
// character made long texts slow. Both are read in code-point order, so the
// sum is the same whatever the text.
double char_entropy(std::string_view s) {
  std::array<std::size_t, 128> ascii{};
  std::vector<char32_t> other;
  std::size_t n = 0;
  // n counts code points, not bytes, so a two-byte character adds one to n.
  for (std::size_t pos = 0; pos < s.size(); ++n) {
    const auto byte = static_cast<unsigned char>(s[pos]);
    if (byte < 0x80) {
      ++ascii[byte];
      ++pos;
      continue;
    }
    const auto [cp, len] = text::decode_utf8(s, pos);
    pos += len;
    other.push_back(cp);
  }
  // Fewer than two code points, or a single distinct one below, give 0, which also keeps log2(1)
  // out of the divisor.
  if (n < 2) return 0.0;
  std::sort(other.begin(), other.end());
  double h = 0.0;
  std::size_t distinct = 0;
  const auto add = [&](std::size_t count) {
    const double p = static_cast<double>(count) / static_cast<double>(n);
    h -= p * std::log2(p);
    ++distinct;
  };
  for (const std::size_t count : ascii) {
    if (count != 0) add(count);
  }
  // The sorted non-ASCII code points are counted run by run.
  for (std::size_t i = 0; i < other.size();) {
    std::size_t j = i + 1;
    while (j < other.size() && other[j] == other[i]) ++j;
    add(j - i);
    i = j;
  }
  if (distinct < 2) return 0.0;
  // Dividing by log2 of the distinct count keeps the result in 0..1: "aab" gives 0.918 / 1 =
  // 0.918, and "abab" gives 1.
  return h / std::log2(static_cast<double>(distinct));
}

namespace {

// The element index at which the object rows past the first `samples` begin.
std::uint64_t sample_end(std::span<const json::Value> items, std::uint64_t samples) {
  // With samples 1 and items [object, number, object], the second object at element 2 returns 2;
  // fewer objects than samples + 1 return the item count.
  std::uint64_t objects = 0;
  for (std::size_t e = 0; e < items.size(); ++e) {
    if (items[e].is_object() && objects++ == samples) return e;
  }
  return items.size();
}

// `samples_end` is where the identifier samples' object rows end.
std::optional<double> identifier_confidence(const FieldStats& stats, std::span<const FieldOccurrence> occurrences,
                                            std::uint64_t object_rows, std::uint64_t samples_end) {
  // Written as a negated test so that a NaN ratio also fails.
  if (!(stats.unique_ratio >= kIdentifierRatio)) return std::nullopt;
  if (stats.field_type == FieldType::String) {
    std::vector<std::string_view> samples;
    for (const FieldOccurrence& o : occurrences) {
      if (o.element >= samples_end) break;
      if (o.value->is_string()) samples.push_back(o.value->as_string());
    }
    if (!samples.empty()) {
      std::size_t uuids = 0;
      for (std::string_view s : samples) uuids += uuid_shaped(s) ? 1 : 0;
      // Over 80% UUID-shaped samples win outright; otherwise the mean entropy of the same samples
      // is tested.
      if (static_cast<double>(uuids) / static_cast<double>(samples.size()) > kUuidShare) return kUuidConfidence;
      std::vector<double> entropies;
      for (std::string_view s : samples) entropies.push_back(char_entropy(s));
      const std::optional<double> mean_entropy = mean(entropies);
      if (stats.unique_ratio > kUniqueRatio && mean_entropy && *mean_entropy > kEntropy) return kEntropyConfidence;
    }
  } else if (stats.field_type == FieldType::Numeric) {
    if (stats.unique_ratio > kUniqueRatio) {
      std::vector<const json::Value*> present;
      present.reserve(occurrences.size());
      for (const FieldOccurrence& o : occurrences) present.push_back(o.value);
      // The sequential-counter test looks at every occurrence, not only the sampled rows.
      if (looks_like_sequential_id(object_rows, present)) return kCounterConfidence;
      if (stats.min() && stats.max() && *stats.max() > *stats.min()) return kNumericIdConfidence;
    }
  }
  // Reached when no stronger shape matched, or for other field types, for example a 0.99-unique
  // string with low entropy gives 0.7.
  if (stats.unique_ratio > kLooseUniqueRatio) return kLooseConfidence;
  return std::nullopt;
}

// The statistics list the index's fields in its order, so a field's
// statistics and occurrences share a position.
void check_pairing(const FieldStatsTable& stats, const FieldIndex& index) {
  NOLVEX_ASSERT(stats.size() == index.fields().size(), "field statistics do not match the field index");
}

// Only whether some signal exists matters, so the search stops at the first.
bool has_signal(std::span<const json::Value> items, const std::vector<std::uint64_t>* must_keep,
                const ArrayAnalysis& analysis, const FieldIndex& index, double outlier_z) {
  // Any detected score field counts, whatever its confidence.
  if (!analysis.score_fields.empty()) return true;
  // A given must_keep list, even an empty one, replaces the structural outlier and error searches.
  if (must_keep != nullptr) {
    if (!must_keep->empty()) return true;
  } else if (!find_structural_outliers(items).empty() || !find_error_items(items, std::nullopt).empty()) {
    return true;
  }
  const FieldStatsTable& table = analysis.field_stats;
  for (std::size_t f = 0; f < table.size(); ++f) {
    const FieldStats& stats = table[f];
    if (stats.field_type != FieldType::Numeric || !stats.mean() || !stats.variance() || !(*stats.variance() > 0.0)) {
      continue;
    }
    // Mean 10, variance 4 and z 2 give a threshold of 4, so a value of 15 (distance 5) is a
    // signal.
    const double threshold = std::sqrt(*stats.variance()) * outlier_z;
    // may_lie_beyond is a cheap prefilter on the statistics before every occurrence is scanned.
    if (!stats.may_lie_beyond(threshold)) continue;
    for (const FieldOccurrence& o : index.fields()[f].occurrences) {
      if (o.value->is_number() && std::fabs(o.value->as_double() - *stats.mean()) > threshold) return true;
    }
  }
  // Only numeric fields have change points.
  return !table.change_points().empty();
}

// Mean uniqueness over fields of one type, skipping the identifier by name; 0 when no field
// remains.
double mean_ratio(const FieldStatsTable& stats, FieldType type, std::optional<std::string_view> skip) {
  std::vector<double> ratios;
  for (const FieldStats& s : stats) {
    if (s.field_type == type && (!skip || s.name != *skip)) ratios.push_back(s.unique_ratio);
  }
  return mean(ratios).value_or(0.0);
}

// Tests run in this order: r 0.05 with an identifier is repetitive content with ids even if q is
// high; without an identifier, q 0.2 is low uniqueness.
DataPattern choose_pattern(double r, double q, bool identifier, bool signal) {
  if (r < kRepetitive && identifier) return DataPattern::RepetitiveContentWithIds;
  if (q < kLowUniqueness) return DataPattern::LowUniquenessSafeToSample;
  if (q > kUnique && identifier) {
    return signal ? DataPattern::UniqueEntitiesWithSignal : DataPattern::UniqueEntitiesNoSignal;
  }
  if (q > kUnique && signal) return DataPattern::UniqueEntitiesWithSignal;
  if (signal) return DataPattern::MediumUniquenessWithSignal;
  return DataPattern::MediumUniquenessNoSignal;
}

// None and Skip get no base confidence; they fall to the default.
double strategy_base_confidence(CrushStrategy strategy) {
  switch (strategy) {
    case CrushStrategy::TimeSeries: return 0.7;
    case CrushStrategy::Cluster: return 0.8;
    case CrushStrategy::TopN: return 0.6;
    case CrushStrategy::SmartSample: return 0.5;
    default: return 0.0;
  }
}

}  // namespace

std::string_view data_pattern_name(DataPattern pattern) {
  switch (pattern) {
    case DataPattern::RepetitiveContentWithIds: return "repetitive_content_with_ids";
    case DataPattern::LowUniquenessSafeToSample: return "low_uniqueness_safe_to_sample";
    case DataPattern::UniqueEntitiesWithSignal: return "unique_entities_with_signal";
    case DataPattern::UniqueEntitiesNoSignal: return "unique_entities_no_signal";
    case DataPattern::MediumUniquenessWithSignal: return "medium_uniqueness_with_signal";
    case DataPattern::MediumUniquenessNoSignal: return "medium_uniqueness_no_signal";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

bool data_pattern_crushable(DataPattern pattern) {
  return pattern != DataPattern::UniqueEntitiesNoSignal && pattern != DataPattern::MediumUniquenessNoSignal;
}

std::string_view crush_strategy_name(CrushStrategy strategy) {
  switch (strategy) {
    case CrushStrategy::None: return "none";
    case CrushStrategy::Skip: return "skip";
    case CrushStrategy::TimeSeries: return "time_series";
    case CrushStrategy::Cluster: return "cluster";
    case CrushStrategy::TopN: return "top_n";
    case CrushStrategy::SmartSample: return "smart_sample";
  }
  return "";
}

bool holds_search_scores(const FieldStatsTable& numeric, const FieldIndex& index) {
  // The statistics follow the index's fields in its order, a few of many
  // (rows of many key sets hold hundreds of fields): each is met by stepping
  // through the fields, not by a search of them all.
  const std::span<const IndexedField> fields = index.fields();
  std::size_t f = 0;
  for (const FieldStats& stats : numeric) {
    while (f < fields.size() && fields[f].name != stats.name) ++f;
    // Once the cursor has run off the end, this and every later field is looked up by name.
    const IndexedField* field = f < fields.size() ? &fields[f] : index.find(stats.name);
    NOLVEX_ASSERT(field != nullptr, "numeric statistics of a field the index does not hold");
    const ScoreFieldCheck check = detect_score_field(stats, field->occurrences);
    if (check.is_score && check.confidence >= kSearchConfidence) return true;
  }
  return false;
}

// With no index given, one is built here and lives only for this call.
ArrayAnalysis analyze_array(std::span<const json::Value> items, const CrushConfig& config,
                            const std::vector<std::uint64_t>* must_keep, const FieldIndex* given_index) {
  ArrayAnalysis out;
  out.item_count = items.size();
  // An empty array or one whose first item is no object gets only its item count.
  if (items.empty() || !items.front().is_object()) return out;

  std::optional<FieldIndex> built;
  if (given_index == nullptr) built = FieldIndex::build(items);
  const FieldIndex& index = given_index != nullptr ? *given_index : *built;
  out.field_stats = collect_field_stats(index, config.outlier_z);
  const FieldStatsTable& table = out.field_stats;
  // Later loops index fields[f] by the table's position f, which this assertion guards.
  check_pairing(table, index);
  const std::span<const IndexedField> fields = index.fields();

  bool scored = false;
  // Every score field is recorded, but only one with confidence of at least 0.5 makes the array
  // read as search results.
  for (std::size_t f = 0; f < table.size(); ++f) {
    const ScoreFieldCheck check = detect_score_field(table[f], fields[f].occurrences);
    if (!check.is_score) continue;
    out.score_fields.push_back(ScoreField{table[f].name, check.confidence});
    if (check.confidence >= kSearchConfidence) scored = true;
  }

  bool time_field = false;
  for (std::size_t f = 0; f < table.size(); ++f) {
    if (time_like(table[f], fields[f].occurrences)) {
      time_field = true;
      break;
    }
  }
  bool spread_numbers = false, message_like = false, level_like = false;
  for (const FieldStats& stats : table) {
    if (stats.field_type == FieldType::Numeric && stats.variance() && *stats.variance() > 0.0) spread_numbers = true;
    if (stats.field_type == FieldType::String) {
      if (stats.unique_ratio > kMessageRatio && stats.avg_len() && *stats.avg_len() > kMessageLength) {
        message_like = true;
      }
      if (stats.unique_ratio < kLevelRatio && stats.unique_count >= kMinLevels && stats.unique_count <= kMaxLevels) {
        level_like = true;
      }
    }
  }
  // Time series wins over logs and logs over search results; with none the kind stays unset.
  if (time_field && spread_numbers) {
    out.kind = kTimeSeries;
  } else if (message_like && level_like) {
    out.kind = kLogs;
  } else if (scored) {
    out.kind = kSearchResults;
  }

  for (const FieldStats& stats : table) {
    if (stats.is_constant && stats.constant_value != nullptr) {
      out.constant_fields.emplace_hint(out.constant_fields.end(), stats.name, *stats.constant_value);
    }
  }

  std::optional<std::string_view> identifier;
  double identifier_ratio = 0.0, best = 0.0;
  // Identifier samples come from the elements holding the first 20 object rows.
  const std::uint64_t samples_end = sample_end(items, kIdentifierSamples);
  for (std::size_t f = 0; f < table.size(); ++f) {
    const FieldStats& stats = table[f];
    const auto confidence = identifier_confidence(stats, fields[f].occurrences, index.object_rows(), samples_end);
    // The strict comparison keeps the earlier field on a tie.
    if (confidence && (!identifier || *confidence > best)) {
      identifier = stats.name;
      best = *confidence;
      identifier_ratio = stats.unique_ratio;
    }
  }

  const bool signal = has_signal(items, must_keep, out, index, config.outlier_z);
  // The identifier is left out so that its near-total uniqueness does not lift the means.
  const double s = mean_ratio(table, FieldType::String, identifier);
  const double u = mean_ratio(table, FieldType::Numeric, identifier);
  const double r = std::max(s, u);
  // q takes the identifier's own ratio but not the numeric mean: s 0.2 with an identifier at 0.99
  // gives q 0.99.
  const double q = std::max({s, identifier_ratio, 0.0});
  out.pattern = choose_pattern(r, q, identifier.has_value(), signal);

  // Too few items gives None before the pattern is looked at; a time series also needs change
  // points to get its own strategy.
  if (items.size() < config.min_items) {
    out.strategy = CrushStrategy::None;
  } else if (!data_pattern_crushable(*out.pattern)) {
    out.strategy = CrushStrategy::Skip;
  } else if (out.kind == kTimeSeries && !table.change_points().empty()) {
    out.strategy = CrushStrategy::TimeSeries;
  } else {
    std::optional<CrushStrategy> chosen;
    // Only the first field whose lowercased name contains "message" decides; below 0.5 uniqueness
    // it clusters, otherwise logs fall through to SmartSample.
    if (out.kind == kLogs) {
      for (const FieldStats& stats : table) {
        if (text::to_lower(stats.name).find("message") == std::string::npos) continue;
        if (stats.unique_ratio < kClusterRatio) chosen = CrushStrategy::Cluster;
        break;
      }
    }
    if (!chosen && out.kind == kSearchResults) chosen = CrushStrategy::TopN;
    out.strategy = chosen.value_or(CrushStrategy::SmartSample);
  }

  const CrushStrategy st = out.strategy;
  // Cluster with 2 of 4 fields constant gives 0.8 + 0.1 = 0.9; all 4 constant would give 1.0,
  // capped at 0.95. The empty check keeps the division defined.
  if (st != CrushStrategy::None && st != CrushStrategy::Skip && !table.empty()) {
    std::size_t constant = 0;
    for (const FieldStats& stats : table) constant += stats.is_constant ? 1 : 0;
    out.confidence = std::min(kMaxConfidence, strategy_base_confidence(st) +
                                                  kConstantBonus * static_cast<double>(constant) /
                                                      static_cast<double>(table.size()));
  }
  return out;
}

}  // namespace nolvex::compression
