#include "engines/compression/smart_crusher/outliers.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <string_view>
#include <unordered_set>

#include "engines/compression/smart_crusher/error_words.hpp"
#include "engines/compression/smart_crusher/field_stats.hpp"
#include "json/write.hpp"

namespace nolvex::compression {
namespace {

constexpr std::size_t kMinItems = 5;
constexpr double kRareShare = 0.2;
constexpr double kCommonShare = 0.8;
constexpr std::size_t kMinDistinct = 2;
constexpr std::size_t kMaxDistinct = 50;
constexpr double kDominantCoverage = 0.8;
constexpr std::size_t kMaxDominant = 5;
constexpr std::string_view kNullValueText = "__none__";

// The objects holding a common key whose value falls outside the key's few
// dominant values; nothing when the key has fewer than 2 or more than 50
// distinct values, or needs more than 5 to cover 80% of its rows.
void odd_value_rows(const std::vector<FieldOccurrence>& held, std::vector<std::uint64_t>& out) {
  // Counted under views: a string's own text, else the occurrence's compact
  // text when the index has one, else a text written and kept here.
  std::map<std::string_view, std::uint64_t> counts;
  std::vector<std::string_view> texts;
  std::deque<std::string> owned;
  texts.reserve(held.size());
  std::size_t distinct = 0;
  for (const FieldOccurrence& o : held) {
    std::string_view text;
    if (o.value->is_null()) {
      text = kNullValueText;
    } else if (o.value->is_string()) {
      text = o.value->as_string();
    } else if (!o.text.empty()) {
      text = o.text;
    } else {
      text = owned.emplace_back(value_key_text(*o.value));
    }
    auto [it, inserted] = counts.try_emplace(text, 0);
    if (inserted && !o.value->is_null()) ++distinct;
    ++it->second;
    texts.push_back(text);
    if (distinct > kMaxDistinct) return;
  }
  // The string "__none__" is counted with the nulls; recount the distinct
  // non-null texts so that text is not double-counted.
  std::unordered_set<std::string_view> non_null;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (!held[i].value->is_null()) non_null.insert(texts[i]);
  }
  if (non_null.size() < kMinDistinct || non_null.size() > kMaxDistinct) return;

  std::vector<std::pair<std::string_view, std::uint64_t>> ordered(counts.begin(), counts.end());
  std::stable_sort(ordered.begin(), ordered.end(), value_count_order);
  const double needed = std::ceil(kDominantCoverage * static_cast<double>(held.size()));
  std::unordered_set<std::string_view> dominant;
  std::uint64_t covered = 0;
  for (const auto& [text, count] : ordered) {
    dominant.insert(text);
    covered += count;
    if (static_cast<double>(covered) >= needed) break;
  }
  if (dominant.size() > kMaxDominant) return;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (!dominant.contains(texts[i])) out.push_back(held[i].element);
  }
}

}  // namespace

std::vector<std::uint64_t> find_structural_outliers(std::span<const json::Value> items) {
  if (items.size() < kMinItems) return {};
  return find_structural_outliers(FieldIndex::build(items), items.size());
}

std::vector<std::uint64_t> find_structural_outliers(const FieldIndex& index, std::size_t n) {
  std::vector<std::uint64_t> out;
  if (n < kMinItems) return out;
  const double rare = kRareShare * static_cast<double>(n);
  const double common = kCommonShare * static_cast<double>(n);
  for (const auto& [key, held] : index.fields) {
    const double count = static_cast<double>(held.size());
    if (count < rare) {
      for (const FieldOccurrence& o : held) out.push_back(o.element);
    } else if (count >= common) {
      odd_value_rows(held, out);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::uint64_t> find_error_items(std::span<const json::Value> items,
                                            std::optional<std::span<const std::string>> row_texts) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].is_object()) continue;
    const bool found = row_texts && i < row_texts->size() ? mentions_error_word((*row_texts)[i])
                                                          : mentions_error_word(json::write_compact(items[i]));
    if (found) out.push_back(i);
  }
  return out;
}

std::vector<std::uint64_t> find_error_items(std::span<const json::Value> items,
                                            std::span<const std::string_view> row_texts) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].is_object()) continue;
    const bool found = i < row_texts.size() ? mentions_error_word(row_texts[i])
                                            : mentions_error_word(json::write_compact(items[i]));
    if (found) out.push_back(i);
  }
  return out;
}

}  // namespace nolvex::compression
