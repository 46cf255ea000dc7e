#include "engines/compression/smart_crusher/outliers.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string_view>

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
constexpr std::string_view kJsonNull = "null";

// The objects holding a common key whose value falls outside the key's few
// dominant values; nothing when the key has fewer than 2 or more than 50
// distinct values, or needs more than 5 to cover 80% of its rows.
// The counting text of an occurrence: "__none__" for null, a string's own
// text, else the compact JSON. Read from the index's compact text when it has
// one (a string without escapes is its compact text between the quotes), so
// the parsed value is visited only for nulls and escaped strings.
std::string_view key_text_of(const FieldOccurrence& o, bool& is_null, std::deque<std::string>& owned) {
  const std::string_view text = o.text;
  if (text.empty()) {
    is_null = o.value->is_null();
    if (is_null) return kNullValueText;
    if (o.value->is_string()) return o.value->as_string();
    return owned.emplace_back(value_key_text(*o.value));
  }
  is_null = text == kJsonNull && o.value->is_null();
  if (is_null) return kNullValueText;
  if (text.front() != '"') return text;
  if (text.find('\\') == std::string_view::npos) return text.substr(1, text.size() - 2);
  return o.value->as_string();
}

void odd_value_rows(std::span<const FieldOccurrence> held, std::vector<std::uint64_t>& out) {
  TextCounter counts(std::min(held.size(), kMaxDistinct + 2));
  std::vector<std::size_t> entry_of;
  std::vector<bool> null_at;
  std::deque<std::string> owned;
  entry_of.reserve(held.size());
  null_at.reserve(held.size());
  std::size_t distinct = 0;
  for (const FieldOccurrence& o : held) {
    bool is_null = false;
    const std::string_view text = key_text_of(o, is_null, owned);
    const std::size_t before = counts.size();
    entry_of.push_back(counts.add(text));
    null_at.push_back(is_null);
    if (counts.size() > before && !is_null) ++distinct;
    if (distinct > kMaxDistinct) return;
  }
  // The string "__none__" is counted with the nulls; recount the distinct
  // non-null texts so that text is not double-counted.
  std::vector<bool> non_null(counts.size(), false);
  std::size_t non_null_count = 0;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (null_at[i] || non_null[entry_of[i]]) continue;
    non_null[entry_of[i]] = true;
    ++non_null_count;
  }
  if (non_null_count < kMinDistinct || non_null_count > kMaxDistinct) return;

  // Larger count first, then smaller text: a total order of the distinct texts.
  std::vector<std::size_t> ordered(counts.size());
  for (std::size_t e = 0; e < ordered.size(); ++e) ordered[e] = e;
  std::sort(ordered.begin(), ordered.end(), [&](std::size_t a, std::size_t b) {
    return value_count_order({counts.text(a), counts.count(a)}, {counts.text(b), counts.count(b)});
  });
  const double needed = std::ceil(kDominantCoverage * static_cast<double>(held.size()));
  std::vector<bool> dominant(counts.size(), false);
  std::size_t dominant_count = 0;
  std::uint64_t covered = 0;
  for (std::size_t e : ordered) {
    dominant[e] = true;
    ++dominant_count;
    covered += counts.count(e);
    if (static_cast<double>(covered) >= needed) break;
  }
  if (dominant_count > kMaxDominant) return;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (!dominant[entry_of[i]]) out.push_back(held[i].element);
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
  for (const auto& [key, held] : index.fields()) {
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
