#include "engines/compression/smart_crusher/outliers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <forward_list>
#include <string_view>

#include "engines/compression/smart_crusher/error_words.hpp"
#include "engines/compression/smart_crusher/field_stats.hpp"
#include "hash/table_hash.hpp"
#include "json/write.hpp"
#include "support/panic.hpp"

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

// The counting text of an occurrence: "__none__" for null, a string's own
// text, else the compact JSON. Read from the index's compact text when it has
// one (a string without escapes is its compact text between the quotes), so
// the parsed value is visited only for nulls and escaped strings.
std::string_view key_text_of(const FieldOccurrence& o, bool& is_null, std::forward_list<std::string>& owned) {
  const std::string_view text = o.text;
  if (text.empty()) {
    is_null = o.value->is_null();
    if (is_null) return kNullValueText;
    if (o.value->is_string()) return o.value->as_string();
    return owned.emplace_front(value_key_text(*o.value));
  }
  is_null = text == kJsonNull && o.value->is_null();
  if (is_null) return kNullValueText;
  if (text.front() != '"') return text;
  if (text.find('\\') == std::string_view::npos) return text.substr(1, text.size() - 2);
  return o.value->as_string();
}

// Counts of the few distinct texts of one key, numbered in order of first
// appearance. The scan gives up past kMaxDistinct non-null texts (and one
// entry more for the nulls' text), so a table of fixed size holds them all
// and nothing is allocated per key or row.
class FewTexts {
 public:
  static constexpr std::size_t kCapacity = kMaxDistinct + 2;

  // The text's entry, counted once more.
  std::size_t add(std::string_view text) {
    const std::uint64_t hash = nolvex::hash::table_hash(text);
    std::size_t i = static_cast<std::size_t>(hash) & (kSlots - 1);
    for (;; i = (i + 1) & (kSlots - 1)) {
      const std::uint8_t slot = slots_[i];
      if (slot == 0) break;
      Entry& e = entries_[slot - 1u];
      if (e.hash == hash && e.text == text) {
        ++e.count;
        return slot - 1u;
      }
    }
    NOLVEX_ASSERT(size_ < kCapacity, "more distinct texts than the scan counts");
    entries_[size_] = Entry{text, hash, 1};
    slots_[i] = static_cast<std::uint8_t>(++size_);
    return size_ - 1;
  }
  void count_again(std::size_t entry) { ++entries_[entry].count; }

  std::size_t size() const { return size_; }
  std::string_view text(std::size_t entry) const { return entries_[entry].text; }
  std::uint64_t count(std::size_t entry) const { return entries_[entry].count; }

 private:
  // At most 52 of 128 slots in use: probes stay short.
  static constexpr std::size_t kSlots = 128;
  static_assert(kSlots >= 2 * kCapacity && kCapacity < 255);
  struct Entry {
    std::string_view text;
    std::uint64_t hash = 0;
    std::uint64_t count = 0;
  };
  std::array<std::uint8_t, kSlots> slots_{};  // 0: empty, else entry + 1
  std::array<Entry, kCapacity> entries_{};
  std::size_t size_ = 0;
};

// The objects holding a common key whose value falls outside the key's few
// dominant values; nothing when the key has fewer than 2 or more than 50
// distinct values, or needs more than 5 to cover 80% of its rows.
void odd_value_rows(std::span<const FieldOccurrence> held, std::vector<char>& out) {
  FewTexts counts;
  std::vector<std::uint8_t> entry_of;
  std::vector<bool> null_at;
  std::forward_list<std::string> owned;
  entry_of.reserve(held.size());
  null_at.reserve(held.size());
  std::size_t distinct = 0;
  std::string_view previous;
  const double needed = std::ceil(kDominantCoverage * static_cast<double>(held.size()));
  for (const FieldOccurrence& o : held) {
    bool is_null = false;
    const std::string_view text = key_text_of(o, is_null, owned);
    // Neighbouring rows often repeat a value: that needs no lookup.
    if (!entry_of.empty() && text == previous) {
      counts.count_again(entry_of.back());
      entry_of.push_back(entry_of.back());
      null_at.push_back(is_null);
      continue;
    }
    previous = text;
    const std::size_t before = counts.size();
    entry_of.push_back(static_cast<std::uint8_t>(counts.add(text)));
    null_at.push_back(is_null);
    if (counts.size() > before && !is_null) ++distinct;
    if (distinct > kMaxDistinct) return;
    // Every text holds a row at least, so the few most common can hold no
    // more than the rows the others leave: once that falls short of the
    // coverage, no few values dominate, and the rest need not be read.
    if (counts.size() > kMaxDominant &&
        static_cast<double>(held.size() - (counts.size() - kMaxDominant)) < needed) {
      return;
    }
  }
  // The string "__none__" is counted with the nulls; recount the distinct
  // non-null texts so that text is not double-counted.
  std::array<bool, FewTexts::kCapacity> non_null{};
  std::size_t non_null_count = 0;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (null_at[i] || non_null[entry_of[i]]) continue;
    non_null[entry_of[i]] = true;
    ++non_null_count;
  }
  if (non_null_count < kMinDistinct || non_null_count > kMaxDistinct) return;

  // Larger count first, then smaller text: a total order of the distinct texts.
  std::array<std::uint8_t, FewTexts::kCapacity> ordered{};
  for (std::size_t e = 0; e < counts.size(); ++e) ordered[e] = static_cast<std::uint8_t>(e);
  std::sort(ordered.begin(), ordered.begin() + static_cast<std::ptrdiff_t>(counts.size()),
            [&](std::size_t a, std::size_t b) {
              return value_count_order({counts.text(a), counts.count(a)}, {counts.text(b), counts.count(b)});
            });
  std::array<bool, FewTexts::kCapacity> dominant{};
  std::size_t dominant_count = 0;
  std::uint64_t covered = 0;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    const std::size_t e = ordered[k];
    dominant[e] = true;
    ++dominant_count;
    covered += counts.count(e);
    if (static_cast<double>(covered) >= needed) break;
  }
  if (dominant_count > kMaxDominant) return;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (!dominant[entry_of[i]]) out[held[i].element] = 1;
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
  // Rows are marked rather than listed: with many rare keys nearly every row
  // is found once per key it holds, and a list of those would need a sort.
  std::vector<char> found(n, 0);
  for (const auto& [key, held] : index.fields()) {
    // A key's occurrences are in row order: its last is its furthest row.
    NOLVEX_ASSERT(held.empty() || held.back().element < n, "a field index of more items than counted");
    const double count = static_cast<double>(held.size());
    if (count < rare) {
      for (const FieldOccurrence& o : held) found[o.element] = 1;
    } else if (count >= common) {
      odd_value_rows(held, found);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (found[i]) out.push_back(i);
  }
  return out;
}

std::vector<std::uint32_t> structural_common_keys(const KeyShapes& shapes, std::size_t n) {
  std::vector<std::uint32_t> out;
  if (n < kMinItems) return out;
  const double common = kCommonShare * static_cast<double>(n);
  // A key's members are its occurrences, one per row holding it.
  const std::span<const std::uint64_t> held = shapes.members();
  for (std::uint32_t key = 0; key < held.size(); ++key) {
    if (static_cast<double>(held[key]) >= common) out.push_back(key);
  }
  return out;
}

std::vector<std::uint64_t> find_structural_outliers(const KeyShapes& shapes, const FieldIndex* common, std::size_t n) {
  std::vector<std::uint64_t> out;
  if (n < kMinItems) return out;
  const double rare = kRareShare * static_cast<double>(n);
  const std::span<const std::uint64_t> held = shapes.members();
  const auto count = [&held](std::uint32_t key) { return static_cast<double>(held[key]); };
  // Every row of a run holds its list's keys: each list is looked at once.
  std::vector<bool> holds_rare(shapes.lists());
  for (std::size_t list = 0; list < holds_rare.size(); ++list) {
    const std::span<const std::uint32_t> keys = shapes.list_keys(list);
    holds_rare[list] = std::any_of(keys.begin(), keys.end(), [&](std::uint32_t key) { return count(key) < rare; });
  }
  const std::span<const std::size_t> runs = shapes.runs();
  if (common != nullptr && !common->fields().empty()) {
    // The common keys' odd values mark rows among the others: marked, then listed.
    std::vector<char> found(n, 0);
    std::size_t row = 0;
    for (std::size_t run = 0; run < runs.size(); ++run) {
      if (holds_rare[shapes.run_list(run)]) std::fill_n(found.begin() + static_cast<std::ptrdiff_t>(row), runs[run], 1);
      row += runs[run];
    }
    NOLVEX_ASSERT(row == n, "key shapes of more or fewer rows than counted");
    for (const IndexedField& field : common->fields()) odd_value_rows(field.occurrences, found);
    for (std::size_t i = 0; i < n; ++i) {
      if (found[i]) out.push_back(i);
    }
    return out;
  }
  std::size_t marked = 0;
  for (std::size_t run = 0; run < runs.size(); ++run) marked += holds_rare[shapes.run_list(run)] ? runs[run] : 0;
  out.reserve(marked);
  std::size_t row = 0;
  for (std::size_t run = 0; run < runs.size(); ++run) {
    if (holds_rare[shapes.run_list(run)]) {
      for (std::size_t r = 0; r < runs[run]; ++r) out.push_back(row + r);
    }
    row += runs[run];
  }
  NOLVEX_ASSERT(row == n, "key shapes of more or fewer rows than counted");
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

std::vector<std::uint64_t> find_error_items(std::span<const json::Value> items, const RowTexts& texts) {
  std::vector<std::uint64_t> out;
  ErrorItems found(items, texts);
  while (const std::optional<std::uint64_t> i = found.next()) out.push_back(*i);
  return out;
}

ErrorItems::ErrorItems(std::span<const json::Value> items, const RowTexts& texts)
    : items_(items), whole_(texts.whole()), rows_(texts.rows()) {}

std::size_t ErrorItems::end_of(std::size_t row) const {
  return static_cast<std::size_t>(rows_[row].data() - whole_.data()) + rows_[row].size();
}

// No word spans two rows, as the brackets and commas between them are not
// letters: a word found lies in the row around it, and the search goes on
// after that row.
std::optional<std::uint64_t> ErrorItems::next() {
  while (from_ < whole_.size()) {
    const std::size_t hit = find_error_word(whole_.substr(from_));
    if (hit == std::string_view::npos) break;
    const std::size_t at = from_ + hit;
    while (row_ < rows_.size() && at >= end_of(row_)) ++row_;
    if (row_ == rows_.size()) break;
    const std::size_t i = row_++;
    from_ = end_of(i);
    if (items_[i].is_object()) return i;
  }
  from_ = whole_.size();
  return std::nullopt;
}

}  // namespace nolvex::compression
