// Per-key statistics of an array of objects (kind of value, distinct values,
// numeric range and spread, jumps in the numbers, text lengths) and the tests
// that judge one field: does it hold relevance scores, does it run like a
// counter. Gathered in one pass over the rows, however many keys they have.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engines/compression/smart_crusher/key_shapes.hpp"
#include "engines/compression/smart_crusher/row_texts.hpp"
#include "hash/table_hash.hpp"
#include "json/value.hpp"
#include "support/panic.hpp"
#include "support/words.hpp"

namespace nolvex::compression {

// The kind of value a field holds: that of its first non-null value.
enum class FieldType : std::uint8_t { Null, Boolean, Numeric, String, Array, Object };

// "null", "boolean", "numeric", "string", "array" or "object".
std::string_view field_type_name(FieldType type);

// One key's statistics. Arrays with as many keys as rows hold one of these per
// row, so the record stays small: the name views a key of the rows, the
// constant value points into them, the figures only numeric or string fields
// have share one set of slots, and the rare change points live in the table.
class FieldStats {
 public:
  std::string_view name;
  std::uint64_t unique_count = 0;
  double unique_ratio = 0.0;
  // The value of a constant field, unless every value is null.
  const json::Value* constant_value = nullptr;
  FieldType field_type = FieldType::Null;
  bool is_constant = false;

  // "numeric" fields: their finite numbers' range, mean and sample variance.
  // Numbers whose sums overflow leave a variance of 0 alone; no number
  // leaves nothing.
  std::optional<double> min() const { return known(kRange) ? std::optional(min_) : std::nullopt; }
  std::optional<double> max() const { return known(kRange) ? std::optional(max_) : std::nullopt; }
  std::optional<double> mean() const { return known(kRange) ? std::optional(mean_) : std::nullopt; }
  std::optional<double> variance() const { return known(kVariance) ? std::optional(variance_) : std::nullopt; }
  void set_numbers(double min, double max, double mean, double variance);
  void set_variance(double variance);
  // Whether some number of the field may lie further than `distance` from
  // the mean: not when every number is finite and both ends of the range lie
  // within it, as a difference from the mean grows with the number.
  bool may_lie_beyond(double distance) const;
  // Every number of the field is finite (set after its range).
  void set_finite_only() { known_ |= kFiniteOnly; }
  // "string" fields: their mean length in characters.
  std::optional<double> avg_len() const { return known(kAvgLen) ? std::optional(mean_) : std::nullopt; }
  void set_avg_len(double length);

 private:
  static constexpr std::uint8_t kRange = 1, kVariance = 2, kAvgLen = 4, kFiniteOnly = 8;
  bool known(std::uint8_t what) const { return (known_ & what) != 0; }

  // Beside the public flags, so the record packs without a hole.
  std::uint8_t known_ = 0;
  double min_ = 0.0, max_ = 0.0, mean_ = 0.0, variance_ = 0.0;
};

// The statistics of every key of an array's object rows, in key byte order.
class FieldStatsTable {
 public:
  FieldStatsTable() = default;
  explicit FieldStatsTable(std::uint64_t rows) : rows_(rows) {}

  // The object rows the statistics were taken over.
  std::uint64_t rows() const { return rows_; }
  std::size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  auto begin() const { return fields_.cbegin(); }
  auto end() const { return fields_.cend(); }
  const FieldStats& operator[](std::size_t i) const { return fields_[i]; }

  const FieldStats* find(std::string_view name) const;
  // The field of that name, which must be there.
  const FieldStats& at(std::string_view name) const;

  // Where a numeric field's numbers jump (positions among its numbers), one
  // field of the table's.
  std::span<const std::uint64_t> change_points(const FieldStats& field) const;
  // Every field's change points, field after field in key order.
  std::span<const std::uint64_t> change_points() const { return change_points_; }

  // Fields are added in key byte order.
  void push_back(FieldStats stats, std::span<const std::uint64_t> points = {});
  void reserve(std::size_t fields) { fields_.reserve(fields); }

 private:
  // The change points of field `field` are change_points_[begin, end).
  struct ChangeRun {
    std::size_t field, begin, end;
  };

  std::uint64_t rows_ = 0;
  std::vector<FieldStats> fields_;
  std::vector<std::uint64_t> change_points_;
  std::vector<ChangeRun> change_runs_;
};

// Counts of distinct texts in one open-addressed table: a map or set with a
// node per distinct value would allocate for nearly every row of a field of
// unique values. Texts are held as views and must outlive the counter.
class TextCounter {
 public:
  // Sized for `expected` texts, up to a few thousand: most fields repeat a
  // few values, and the table grows for those that do not.
  explicit TextCounter(std::size_t expected);

  // Counts the text once more; returns its entry, numbered in order of
  // first appearance.
  std::size_t add(std::string_view text);
  // The text's entry, if it has been counted.
  std::optional<std::size_t> find(std::string_view text) const;

  // Forgets every text and is sized as a new counter for `expected`, keeping
  // its storage: one counter serves field after field.
  void clear(std::size_t expected);

  std::size_t size() const { return entries_.size(); }
  std::string_view text(std::size_t entry) const { return entries_[entry].first; }
  std::uint64_t count(std::size_t entry) const { return entries_[entry].second; }

 private:
  // Eight bytes a slot, so a probe reads few cache lines: the hash's top
  // half tells most different texts apart before their bytes are compared.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t entry = 0;  // 0: empty, else entry + 1
  };
  std::size_t slot_of(std::string_view text, std::uint64_t hash) const;
  void grow();

  // The table is slots_[0, mask_]; the storage past it, kept from larger
  // tables before, is empty too. Every slot is empty but those of placed_.
  std::vector<Slot> slots_;
  std::size_t mask_;
  std::vector<std::pair<std::string_view, std::uint64_t>> entries_;
  // Each entry's slot: a clear empties those alone, not the whole table,
  // which for a field of a hundred distinct values is several times more.
  std::vector<std::uint32_t> placed_;
};

// Inline: the statistics count every value of every field through these.
inline std::size_t TextCounter::slot_of(std::string_view text, std::uint64_t hash) const {
  // The low bits choose the slot, so the tag takes the high half: a tag of the
  // same bits would tell apart almost nothing in one probe run.
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
    const Slot& slot = slots_[i];
    if (slot.entry == 0 || (slot.tag == tag && words::same_text(entries_[slot.entry - 1].first, text))) return i;
  }
}

// Always inlined: as a call, saving and restoring registers took about a
// fifth of a count.
[[gnu::always_inline]] inline std::size_t TextCounter::add(std::string_view text) {
  const std::uint64_t hash = nolvex::hash::table_hash(text);
  Slot& slot = slots_[slot_of(text, hash)];
  if (slot.entry != 0) {
    ++entries_[slot.entry - 1].second;
    return slot.entry - 1;
  }
  NOLVEX_ASSERT(entries_.size() < std::numeric_limits<std::uint32_t>::max(), "too many distinct texts");
  entries_.emplace_back(text, 1);
  placed_.push_back(static_cast<std::uint32_t>(&slot - slots_.data()));
  slot = Slot{static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(entries_.size())};
  if (2 * entries_.size() > mask_ + 1) grow();
  return entries_.size() - 1;
}

inline std::optional<std::size_t> TextCounter::find(std::string_view text) const {
  const Slot& slot = slots_[slot_of(text, nolvex::hash::table_hash(text))];
  if (slot.entry == 0) return std::nullopt;
  return slot.entry - 1;
}

// Texts met so far, compared whole: the rows a selection has taken, told
// apart by their texts. Equal texts are what equal content hashes of them
// stand for, and a lookup here costs less than hashing each row. Views are
// held as given and must outlive the set; copies are held here.
class SeenTexts {
 public:
  explicit SeenTexts(std::size_t expected = 0) : texts_(expected) {}
  bool contains(std::string_view text) const { return texts_.find(text).has_value(); }
  // Each is true when the text was not held before.
  bool insert(std::string_view text) {
    const std::size_t before = texts_.size();
    texts_.add(text);
    return texts_.size() > before;
  }
  bool insert_copy(std::string_view text) {
    if (contains(text)) return false;
    texts_.add(owned_.emplace_back(text));
    return true;
  }

 private:
  TextCounter texts_;
  std::deque<std::string> owned_;
};

// Where a key occurs: one entry per object row holding it (null included),
// in row order, with the row's element index.
struct FieldOccurrence {
  std::uint64_t element = 0;
  const json::Value* value = nullptr;
  // The value's compact JSON when the index was built with the rows' texts.
  std::string_view text;
};

// A key and its occurrences.
struct IndexedField {
  std::string_view name;
  std::span<const FieldOccurrence> occurrences;
};

// Every key of the object rows with its occurrences, in key byte order. The
// names and values point into the items, which must outlive the index. All
// occurrences lie in one block, grouped by key: an array with a distinct key
// per row costs an entry per key, not a tree node and a list each.
class FieldIndex {
 public:
  // `texts`, when given, are the items' texts: each occurrence then carries
  // its value's text, and must not outlive them either. `shapes`, when
  // given, are the key shapes of the items, which are then all objects.
  static FieldIndex build(std::span<const json::Value> items, const RowTexts* texts = nullptr,
                          const KeyShapes* shapes = nullptr);
  // The index of just `keys`, numbers of `shapes` (the key shapes of the
  // items), each with its occurrences as the whole index has them.
  static FieldIndex build(std::span<const json::Value> items, const RowTexts* texts, const KeyShapes& shapes,
                          std::span<const std::uint32_t> keys);

  // The fields view the occurrences held here: moved, never copied.
  FieldIndex(FieldIndex&&) noexcept = default;
  FieldIndex& operator=(FieldIndex&&) noexcept = default;
  FieldIndex(const FieldIndex&) = delete;
  FieldIndex& operator=(const FieldIndex&) = delete;

  std::uint64_t object_rows() const { return object_rows_; }
  std::span<const IndexedField> fields() const { return fields_; }
  // The whole text the occurrences' texts are slices of; empty without texts.
  std::string_view whole_text() const { return whole_text_; }
  const IndexedField* find(std::string_view name) const;

 private:
  FieldIndex() = default;
  // Field f's occurrences, f in `order` (key numbers), run in the block from
  // where the field before ends to ends[order[f]].
  void cut(std::size_t members, std::span<const std::uint32_t> order, std::span<const std::size_t> ends);

  // The occurrences' block, each entry written once where its key's run
  // puts it: a vector would first fill every entry with an empty one.
  struct ReleaseBlock {
    ReleaseBlock() noexcept : size(0) {}
    explicit ReleaseBlock(std::size_t n) noexcept : size(n) {}
    std::size_t size;
    void operator()(FieldOccurrence* block) const noexcept {
      std::allocator<FieldOccurrence>().deallocate(block, size);
    }
  };
  static_assert(std::is_trivially_destructible_v<FieldOccurrence>);

  std::uint64_t object_rows_ = 0;
  std::string_view whole_text_;
  std::unique_ptr<FieldOccurrence[], ReleaseBlock> occurrences_;
  std::vector<IndexedField> fields_;
};

// A field index built the first time it is asked for, from items, texts and
// shapes as FieldIndex::build takes them (which must outlive it): a caller
// whose answer may come before any field is read then builds none.
class FieldIndexOnce {
 public:
  FieldIndexOnce(std::span<const json::Value> items, const RowTexts* texts, const KeyShapes* shapes)
      : items_(items), texts_(texts), shapes_(shapes) {}
  const FieldIndex& get() {
    if (!index_) index_.emplace(FieldIndex::build(items_, texts_, shapes_));
    return *index_;
  }
  // The index if it was built; null otherwise.
  const FieldIndex* built() const { return index_ ? &*index_ : nullptr; }

 private:
  std::span<const json::Value> items_;
  const RowTexts* texts_;
  const KeyShapes* shapes_;
  std::optional<FieldIndex> index_;
};

FieldStatsTable collect_field_stats(std::span<const json::Value> items, double outlier_z);
// The statistics list the index's fields in its order, one to one.
FieldStatsTable collect_field_stats(const FieldIndex& index, double outlier_z);
// The statistics of the index's numeric fields alone (those whose first value
// that is not null is a number), each as collect_field_stats gives it, in the
// index's order.
FieldStatsTable collect_numeric_field_stats(const FieldIndex& index, double outlier_z);

// The text by which distinct values are counted: "None", "True", "False",
// a number's JSON text, a string itself, compact JSON otherwise.
std::string field_value_text(const json::Value& value);
// The counting text of a non-null value: "true"/"false", else as above.
std::string value_key_text(const json::Value& value);
// Larger count first, then smaller text.
bool value_count_order(const std::pair<std::string_view, std::uint64_t>& a,
                       const std::pair<std::string_view, std::uint64_t>& b);

struct ScoreFieldCheck {
  bool is_score = false;
  double confidence = 0.0;
};

ScoreFieldCheck detect_score_field(const FieldStats& stats, std::span<const json::Value> items);
// The same test reading the field's occurrences from an index of the items.
ScoreFieldCheck detect_score_field(const FieldStats& stats, std::span<const FieldOccurrence> occurrences);

// The numeric fields of the rows (those whose first value that is not null
// is a number) whose finite numbers all lie within a range that a field
// detect_score_field takes for scores may have, by their numbers in `shapes`
// (the rows' key shapes): no other field is one, which is told without the
// statistics.
std::vector<std::uint32_t> score_range_keys(std::span<const json::Value> rows, const KeyShapes& shapes);

bool looks_like_sequential_id(std::span<const json::Value> values);
// `present` are the non-missing values, in order, of a list of `total` values
// whose other entries are null.
bool looks_like_sequential_id(std::uint64_t total, std::span<const json::Value* const> present);

}  // namespace nolvex::compression
