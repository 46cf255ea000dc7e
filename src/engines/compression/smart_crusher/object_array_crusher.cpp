#include "engines/compression/smart_crusher/object_array_crusher.hpp"

#include <cmath>
#include <limits>

#include "engines/compression/adaptive_sizer.hpp"
#include "engines/compression/smart_crusher/compaction/compactor.hpp"
#include "engines/compression/smart_crusher/compaction/formatter.hpp"
#include "engines/compression/smart_crusher/pager.hpp"
#include "json/write.hpp"

namespace nolvex::compression {
namespace {

constexpr std::uint64_t kMinKeep = 3;
constexpr std::string_view kAtLimitLabel = "none:adaptive_at_limit";
constexpr std::string_view kPreviewLabel = "preview:";
constexpr std::string_view kLosslessLabel = "lossless:";
constexpr std::string_view kLosslessOnlyLabel = "lossless_only:uncompacted";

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

std::optional<CrushResult> try_lossless(std::span<const json::Value> rows,
                                        std::span<const std::string> row_texts,
                                        const SmartCrusherConfig& config) {
  std::uint64_t baseline = rows.size() + 1;
  for (const std::string& text : row_texts) baseline += text.size();
  const double min_savings = config.crush.min_lossless_savings;
  std::optional<Compaction> compaction = compact_rows_within(
      rows, *config.compaction, config.ccr_store.get(), savings_budget(baseline, min_savings));
  if (!compaction || compaction->is_uncompacted()) return std::nullopt;
  std::string text = config.formatter->format(*compaction);
  const double savings =
      1.0 - static_cast<double>(text.size()) / static_cast<double>(baseline);
  if (!(savings >= min_savings)) return std::nullopt;
  CrushResult out;
  out.items = copies(rows);
  out.strategy = std::string(kLosslessLabel).append(compaction->form_name());
  out.compacted = std::move(text);
  out.format = std::string(compaction->form_name());
  return out;
}

CrushResult preview(std::span<const json::Value> rows, std::span<const std::string> row_texts,
                    const SmartCrusherConfig& config) {
  const std::uint64_t n = rows.size();
  const std::uint64_t shown = config.crush.preview_rows;
  CrushResult out;
  out.items = copies(rows.first(shown));
  PagerNote pager = page_rows(join_row_texts(row_texts), n, shown, config.ccr_store.get(),
                              ccr::kKindPreview);
  out.strategy = std::string(kPreviewLabel) + std::to_string(n) + "->" + std::to_string(shown);
  out.pager_text = std::move(pager.text);
  out.ccr_key = std::move(pager.key);
  return out;
}

}  // namespace

CrushResult crush_object_array(std::span<const json::Value> rows, const SmartCrusherConfig& config) {
  const std::uint64_t n = rows.size();
  std::vector<std::string> row_texts;
  row_texts.reserve(rows.size());
  for (const json::Value& row : rows) row_texts.push_back(json::write_compact(row));

  const std::optional<std::uint64_t> cap =
      config.crush.max_keep == 0 ? std::nullopt : std::optional(config.crush.max_keep);
  const std::uint64_t k = adaptive_keep_count(std::span<const std::string>(row_texts), kMinKeep, cap);

  if (n <= k) {
    CrushResult out;
    out.items = copies(rows);
    out.strategy = kAtLimitLabel;
    return out;
  }
  if (config.crush.preview_rows != 0 && n > config.crush.preview_rows) {
    return preview(rows, row_texts, config);
  }
  if (config.compaction && config.formatter) {
    if (auto lossless = try_lossless(rows, row_texts, config)) return std::move(*lossless);
  }
  if (config.crush.lossless_only) {
    CrushResult out;
    out.items = copies(rows);
    out.strategy = kLosslessOnlyLabel;
    return out;
  }
  // Row selection is not in place yet: every row stays.
  CrushResult out;
  out.items = copies(rows);
  out.strategy = "none";
  return out;
}

}  // namespace nolvex::compression
