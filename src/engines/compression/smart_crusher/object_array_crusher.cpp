#include "engines/compression/smart_crusher/object_array_crusher.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <limits>
#include <optional>

#include "engines/compression/adaptive_sizer.hpp"
#include "engines/compression/anchor_selector.hpp"
#include "engines/compression/smart_crusher/analyzer.hpp"
#include "engines/compression/smart_crusher/compaction/compactor.hpp"
#include "engines/compression/smart_crusher/compaction/formatter.hpp"
#include "engines/compression/smart_crusher/kept_rows.hpp"
#include "engines/compression/smart_crusher/key_shapes.hpp"
#include "engines/compression/smart_crusher/pager.hpp"
#include "engines/compression/smart_crusher/row_texts.hpp"
#include "hash/siphash13.hpp"
#include "json/write.hpp"
#include "text/unicode.hpp"

namespace nolvex::compression {
namespace {

constexpr std::uint64_t kMinKeep = 3;
constexpr std::string_view kAtLimitLabel = "none:adaptive_at_limit";
constexpr std::string_view kPreviewLabel = "preview:";
constexpr std::string_view kLosslessLabel = "lossless:";
constexpr std::string_view kLosslessOnlyLabel = "lossless_only:uncompacted";
constexpr std::string_view kSkipLabel = "skip:";
constexpr std::string_view kConstantFieldsKey = "_constant_fields";

// Change points keep this many rows on either side in a time series.
constexpr std::uint64_t kTimeSeriesWindow = 2;
constexpr double kClusterFieldRatio = 0.3;
// Rows of a cluster are told apart by the start of their cluster-field text.
constexpr std::size_t kClusterPrefixChars = 50;
constexpr std::size_t kRowsPerCluster = 2;

std::vector<json::Value> copies(std::span<const json::Value> rows) {
  return std::vector<json::Value>(rows.begin(), rows.end());
}

// The longest text that could still pass the savings test, with a byte of
// slack so rounding in the test can never make the memory guard decide.
std::uint64_t savings_budget(std::uint64_t baseline, double min_savings) {
  const double limit = (1.0 - min_savings) * static_cast<double>(baseline);
  if (!(limit < 1e18)) return std::numeric_limits<std::uint64_t>::max();
  if (!(limit > 0.0)) return 1;
  return static_cast<std::uint64_t>(std::ceil(limit)) + 1;
}

// Rows this many at the head tell whether a table of them likely wins.
constexpr std::size_t kTableSampleRows = 16;

// Whether the first rows list one set of keys with no container among their
// values: such rows most often make a table that wins, and nothing past
// the table then reads their texts. Otherwise the texts are written first.
bool likely_table(std::span<const json::Value> rows) {
  const std::span<const json::Member> first = rows.front().as_object().members();
  for (const json::Value& row : rows.first(std::min(rows.size(), kTableSampleRows))) {
    const std::span<const json::Member> members = row.as_object().members();
    if (members.size() != first.size()) return false;
    for (std::size_t m = 0; m < members.size(); ++m) {
      const json::Value& value = members[m].second;
      if (value.is_array() || value.is_object() || members[m].first.view() != first[m].first.view()) return false;
    }
  }
  return true;
}

// `written`, when the caller has them, are the rows' texts; otherwise the
// rows are only measured.
std::optional<CrushResult> try_lossless(std::span<const json::Value> rows, const RowTexts* written,
                                        const KeyShapes* shapes, const SmartCrusherConfig& config) {
  std::uint64_t baseline = rows.size() + 1;
  if (written != nullptr) {
    for (std::string_view text : written->rows()) baseline += text.size();
  } else {
    for (const json::Value& row : rows) baseline += json::compact_length(row);
  }
  const double min_savings = config.crush.min_lossless_savings;
  const std::uint64_t budget = savings_budget(baseline, min_savings);
  std::optional<Compaction> compaction =
      compact_rows_within(rows, *config.compaction, config.ccr_store.get(), budget, shapes, written);
  if (!compaction || compaction->is_uncompacted()) return std::nullopt;
  std::optional<std::string> formatted = config.formatter->format_within(*compaction, budget);
  if (!formatted) return std::nullopt;
  std::string text = std::move(*formatted);
  const double savings =
      1.0 - static_cast<double>(text.size()) / static_cast<double>(baseline);
  if (!(savings >= min_savings)) return std::nullopt;
  CrushResult out;
  out.strategy = std::string(kLosslessLabel).append(compaction->form_name());
  out.compacted = std::move(text);
  out.format = std::string(compaction->form_name());
  return out;
}

CrushResult preview(std::span<const json::Value> rows, const RowTexts& texts, const SmartCrusherConfig& config,
                    bool items_as_texts) {
  const std::uint64_t n = rows.size();
  const std::uint64_t shown = config.crush.preview_rows;
  CrushResult out;
  for (std::size_t i = 0; i < shown; ++i) out.item_rows.push_back(i);
  if (!items_as_texts) out.items = copies(rows.first(shown));
  PagerNote pager = page_rows(texts.whole(), n, shown, config.ccr_store.get(), ccr::kKindPreview);
  out.strategy = std::string(kPreviewLabel) + std::to_string(n) + "->" + std::to_string(shown);
  out.pager_text = std::move(pager.text);
  out.ccr_key = std::move(pager.key);
  return out;
}

KeptIndices ascending(KeptIndices indices) {
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}

void append(KeptIndices& to, const KeptIndices& from) { to.insert(to.end(), from.begin(), from.end()); }

KeptIndices time_series_rows(const SmartCrusherConfig& config, const ArrayAnalysis& analysis,
                             std::span<const json::Value> rows, AnchorInputs inputs,
                             const KeptIndices& must_keep, std::uint64_t k) {
  const std::uint64_t n = rows.size();
  KeptIndices candidates = select_anchor_indices(config.anchor, rows, k, AnchorMode::TimeSeries, inputs);
  for (std::uint64_t c : analysis.field_stats.change_points()) {
    const std::uint64_t from = c > kTimeSeriesWindow ? c - kTimeSeriesWindow : 0;
    for (std::uint64_t i = from; i <= c + kTimeSeriesWindow && i < n; ++i) candidates.push_back(i);
  }
  append(candidates, must_keep);
  return enforce_keep_budget(config.crush.dedupe_identical_rows, ascending(std::move(candidates)), rows,
                             analysis, k, config.crush.outlier_z, &must_keep, inputs);
}

// The first 50 characters of the row's text under the field, hashed.
std::uint64_t cluster_key(const json::Value& row, std::string_view field) {
  const json::Value* value = row.is_object() ? row.as_object().find(field) : nullptr;
  if (value == nullptr || !value->is_string()) return hash::similarity_hash("");
  const std::string_view text = value->as_string();
  std::size_t pos = 0;
  for (std::size_t chars = 0; pos < text.size() && chars < kClusterPrefixChars; ++chars) {
    pos += text::decode_utf8(text, pos).len;
  }
  return hash::similarity_hash(text.substr(0, pos));
}

KeptIndices cluster_rows(const SmartCrusherConfig& config, const ArrayAnalysis& analysis,
                         std::span<const json::Value> rows, AnchorInputs inputs,
                         const KeptIndices& must_keep, std::uint64_t k) {
  KeptIndices candidates = select_anchor_indices(config.anchor, rows, k, AnchorMode::Cluster, inputs);
  append(candidates, must_keep);
  const FieldStats* field = nullptr;
  for (const FieldStats& stats : analysis.field_stats) {
    if (stats.field_type != FieldType::String || !(stats.unique_ratio > kClusterFieldRatio)) continue;
    if (field == nullptr || stats.unique_ratio > field->unique_ratio) field = &stats;
  }
  if (field != nullptr) {
    std::unordered_map<std::uint64_t, std::size_t> members;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (++members[cluster_key(rows[i], field->name)] <= kRowsPerCluster) candidates.push_back(i);
    }
  }
  return enforce_keep_budget(config.crush.dedupe_identical_rows, ascending(std::move(candidates)), rows,
                             analysis, k, config.crush.outlier_z, &must_keep, inputs);
}

KeptIndices top_n_rows(const SmartCrusherConfig& config, const ArrayAnalysis& analysis,
                       std::span<const json::Value> rows, AnchorInputs inputs,
                       const KeptIndices& must_keep, std::uint64_t k) {
  std::string_view field;
  double best = 0.0;
  bool found = false;
  for (const ScoreField& score : analysis.score_fields) {
    if (!found || score.confidence > best) {
      field = score.name;
      best = score.confidence;
      found = true;
    }
  }
  if (!found) return select_kept_indices(config, analysis, rows, k, inputs, &must_keep);
  std::vector<std::pair<double, std::uint64_t>> scored;
  scored.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const json::Value* v = rows[i].is_object() ? rows[i].as_object().find(field) : nullptr;
    scored.emplace_back(v != nullptr && v->is_number() ? v->as_double() : 0.0, i);
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  KeptIndices kept;
  for (std::size_t i = 0; i < scored.size() && i < k; ++i) kept.push_back(scored[i].second);
  append(kept, must_keep);
  return ascending(std::move(kept));
}

KeptIndices kept_rows(const SmartCrusherConfig& config, const ArrayAnalysis& analysis,
                      std::span<const json::Value> rows, AnchorInputs inputs,
                      const KeptIndices& must_keep, std::uint64_t k) {
  switch (analysis.strategy) {
    case CrushStrategy::TimeSeries: return time_series_rows(config, analysis, rows, inputs, must_keep, k);
    case CrushStrategy::Cluster: return cluster_rows(config, analysis, rows, inputs, must_keep, k);
    case CrushStrategy::TopN: return top_n_rows(config, analysis, rows, inputs, must_keep, k);
    default: return select_kept_indices(config, analysis, rows, k, inputs, &must_keep);
  }
}

// Takes the constant fields out of the kept rows into one leading object,
// when that removes anything; says whether it did.
bool factor_constant_fields(const ArrayAnalysis& analysis, std::vector<json::Value>& items) {
  bool removed = false;
  for (json::Value& item : items) {
    if (!item.is_object()) continue;
    const auto is_constant = [&](const json::Member& m) {
      const auto it = analysis.constant_fields.find(m.first.view());
      return it != analysis.constant_fields.end() && it->second == m.second;
    };
    const auto members = item.as_object();
    if (std::none_of(members.begin(), members.end(), is_constant)) continue;
    removed = true;
    json::Object rest;
    for (const json::Member& m : members) {
      if (!is_constant(m)) rest.members_unchecked().push_back(m);  // still in key order
    }
    item = json::Value(std::move(rest));
  }
  if (!removed) return false;
  json::Object constants;
  for (const auto& [name, value] : analysis.constant_fields) constants.insert_or_assign(name, value);
  json::Object holder;
  holder.insert_or_assign(std::string(kConstantFieldsKey), json::Value(std::move(constants)));
  items.insert(items.begin(), json::Value(std::move(holder)));
  return true;
}

}  // namespace

CrushResult crush_object_array(std::span<const json::Value> rows, const SmartCrusherConfig& config,
                               bool items_as_texts, bool labelled) {
  const std::uint64_t n = rows.size();
  // Every step past the lossless one reads these texts: the rows are written
  // once, when the first of them asks, and not at all for a table that wins.
  std::unique_ptr<RowTexts> written;
  const auto texts = [&]() -> const RowTexts& {
    if (!written) written = std::make_unique<RowTexts>(rows);
    return *written;
  };

  const std::optional<std::uint64_t> cap =
      config.crush.max_keep == 0 ? std::nullopt : std::optional(config.crush.max_keep);
  // Mostly the count follows from n alone, and asks for no text.
  const std::optional<std::uint64_t> sized = keep_count_of_size(n, kMinKeep, cap);
  const std::uint64_t k = sized ? *sized : adaptive_keep_count(texts().rows(), kMinKeep, cap);

  if (n <= k) {
    CrushResult out;
    out.items = copies(rows);
    out.strategy = kAtLimitLabel;
    return out;
  }
  if (config.crush.preview_rows != 0 && n > config.crush.preview_rows) {
    CrushResult out = preview(rows, texts(), config, items_as_texts);
    out.row_texts = std::move(written);
    return out;
  }
  // The lossless try and the field index both read the rows' keys: they are
  // numbered once, for the first of them that asks.
  std::optional<KeyShapes> shapes;
  const bool objects = all_objects(rows);
  const auto key_shapes = [&]() -> const KeyShapes* {
    if (!objects) return nullptr;
    if (!shapes) shapes.emplace(rows);
    return &*shapes;
  };
  if (config.compaction && config.formatter) {
    const RowTexts* known = written || !likely_table(rows) ? &texts() : nullptr;
    if (auto lossless = try_lossless(rows, known, key_shapes(), config)) return std::move(*lossless);
  }
  if (config.crush.lossless_only) {
    CrushResult out;
    out.items = copies(rows);
    out.strategy = kLosslessOnlyLabel;
    return out;
  }
  // The field index, the error rows and the structural outliers are asked
  // for by the analysis, every strategy and the budget: built once. Rows
  // whose key shapes settle their protected rows may need no index.
  const RowTexts& all = texts();
  const KeyShapes* const row_shapes = key_shapes();
  FieldIndexOnce index(rows, &all, row_shapes);
  std::optional<KeptIndices> structural;
  if (row_shapes != nullptr) {
    // Only the values of the keys most rows hold are read: an index of just
    // those serves where they hold few of the members (rows of many key sets
    // hold hundreds of other keys); otherwise the whole index, which the
    // steps after mostly read too.
    const std::vector<std::uint32_t> common = structural_common_keys(*row_shapes, n);
    std::uint64_t held = 0, members = 0;
    for (const std::uint32_t key : common) held += row_shapes->members()[key];
    for (const std::uint64_t m : row_shapes->members()) members += m;
    if (common.empty()) {
      structural = find_structural_outliers(*row_shapes, nullptr, n);
    } else if (2 * held <= members) {
      const FieldIndex of_common = FieldIndex::build(rows, &all, *row_shapes, common);
      structural = find_structural_outliers(*row_shapes, &of_common, n);
    }
  }
  MustKeepRows protected_rows(rows, all,
                              structural ? std::move(*structural) : find_structural_outliers(index.get(), n));
  CrushResult out;
  // Without a label to name, many protected rows settle the kept rows before
  // any analysis but the numeric fields': the strategy is then never found.
  std::optional<KeptIndices> kept;
  if (!labelled && objects && !config.crush.factor_constant_fields) {
    kept = kept_by_protected_rows(config, rows, all, *row_shapes, index, protected_rows, k);
  }
  std::optional<ArrayAnalysis> analysis;
  if (!kept) {
    const KeptIndices& must_keep = protected_rows.all();
    analysis.emplace(analyze_array(rows, config.analyzer, &must_keep, &index.get()));
    if (analysis->strategy == CrushStrategy::Skip) {
      out.items = copies(rows);
      out.strategy = std::string(kSkipLabel).append(data_pattern_name(*analysis->pattern));
      return out;
    }
    kept = kept_rows(config, *analysis, rows, AnchorInputs{&all, &index.get()}, must_keep, k);
    out.strategy = crush_strategy_name(analysis->strategy);
  }
  for (std::uint64_t i : *kept) {
    if (i < n) out.item_rows.push_back(i);
  }
  // Copies only where the caller reads values, or where constant fields may
  // be taken out of them.
  const bool factoring = analysis && config.crush.factor_constant_fields && !analysis->constant_fields.empty() &&
                         out.item_rows.size() >= 2;
  if (!items_as_texts || factoring) {
    for (const std::size_t i : out.item_rows) out.items.push_back(rows[i]);
  }
  if (factoring && factor_constant_fields(*analysis, out.items)) out.item_rows.clear();
  const std::size_t shown = out.item_rows.empty() ? out.items.size() : out.item_rows.size();
  if (shown < n && config.crush.ccr_enabled) {
    PagerNote pager = page_rows(all.whole(), n, shown, config.ccr_store.get(), ccr::kKindDefault);
    out.pager_text = std::move(pager.text);
    out.ccr_key = std::move(pager.key);
  }
  if (!out.item_rows.empty()) out.row_texts = std::move(written);
  return out;
}

}  // namespace nolvex::compression
