// Per-key statistics of an array of objects (kind of value, distinct values,
// numeric range and spread, jumps in the numbers, text lengths) and the tests
// that judge one field: does it hold relevance scores, does it run like a
// counter. Gathered in one pass over the rows, however many keys they have.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/compression/smart_crusher/row_texts.hpp"
#include "json/value.hpp"

namespace nolvex::compression {

struct FieldStats {
  std::string name;
  std::string field_type;  // "boolean", "numeric", "string", "array", "object" or "null"
  std::uint64_t count = 0;  // object rows of the array
  std::uint64_t unique_count = 0;
  double unique_ratio = 0.0;
  bool is_constant = false;
  std::optional<json::Value> constant_value;
  std::optional<double> min, max, mean, variance;
  std::optional<double> avg_len;  // characters, "string" fields only
  std::vector<std::uint64_t> change_points;
};

using FieldStatsMap = std::map<std::string, FieldStats, std::less<>>;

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

  std::size_t size() const { return entries_.size(); }
  std::string_view text(std::size_t entry) const { return entries_[entry].first; }
  std::uint64_t count(std::size_t entry) const { return entries_[entry].second; }

 private:
  struct Slot {
    std::size_t hash = 0;
    std::size_t entry = 0;  // 0: empty, else entry + 1
  };
  std::size_t slot_of(std::string_view text, std::size_t hash) const;
  void grow();

  std::vector<Slot> slots_;
  std::size_t mask_;
  std::vector<std::pair<std::string_view, std::uint64_t>> entries_;
};

// Where a key occurs: one entry per object row holding it (null included),
// in row order, with the row's element index and its place among object rows.
struct FieldOccurrence {
  std::uint64_t element = 0;
  std::uint64_t object_row = 0;
  const json::Value* value = nullptr;
  // The value's compact JSON when the index was built with the rows' texts.
  std::string_view text;
};

// Every key of the object rows with its occurrences, in key byte order; the
// values point into `items`, which must outlive the index.
struct FieldIndex {
  std::uint64_t object_rows = 0;
  std::map<std::string_view, std::vector<FieldOccurrence>> fields;

  // `texts`, when given, are the items' texts: each occurrence then carries
  // its value's text, and must not outlive them either.
  static FieldIndex build(std::span<const json::Value> items, const RowTexts* texts = nullptr);
};

FieldStatsMap collect_field_stats(std::span<const json::Value> items, double outlier_z);
FieldStatsMap collect_field_stats(const FieldIndex& index, double outlier_z);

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

bool looks_like_sequential_id(std::span<const json::Value> values);
// `present` are the non-missing values, in order, of a list of `total` values
// whose other entries are null.
bool looks_like_sequential_id(std::uint64_t total, std::span<const json::Value* const> present);

}  // namespace nolvex::compression
