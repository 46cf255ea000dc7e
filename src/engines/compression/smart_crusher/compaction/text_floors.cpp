#include "engines/compression/smart_crusher/compaction/text_floors.hpp"

#include <algorithm>
#include <cstddef>
#include <span>

#include "engines/compression/smart_crusher/compaction/formatter.hpp"
#include "engines/compression/smart_crusher/compaction/json_form.hpp"
#include "engines/compression/smart_crusher/field_stats.hpp"
#include "engines/compression/smart_crusher/row_texts.hpp"
#include "engines/compression/smart_crusher/string_offload.hpp"
#include "json/bytes.hpp"
#include "json/write.hpp"

namespace nolvex::compression {
namespace {

// Nesting below this is not looked into when texts are bounded from below.
constexpr int kFloorDepth = 16;
// The first rows, at least this many or this share, tell whether bounding
// every row ahead of the build is likely to give the table up.
constexpr std::size_t kMinFloorSample = 64;
constexpr std::size_t kFloorSampleShare = 16;

// The fewest bytes `value` takes as compact JSON inside a quoted cell, where
// each of its double quotes is doubled.
std::uint64_t quoted_json_floor(const json::Value& value, int depth) {
  switch (value.kind()) {
    case json::Kind::Null: return json::kNullText.size();
    case json::Kind::Bool: return (value.as_bool() ? json::kTrueText : json::kFalseText).size();
    case json::Kind::UInt: return decimal_len(value.as_uint());
    case json::Kind::Int: return 1 + decimal_len(0 - static_cast<std::uint64_t>(value.as_int()));
    case json::Kind::Float: return json::kMinFloatText;
    case json::Kind::String: return quoted_string_floor(value.as_string().size());
    case json::Kind::Array: {
      const std::span<const json::Value> items = value.as_array();
      std::uint64_t len = 2 + separators(items.size());
      if (depth < kFloorDepth) {
        for (const json::Value& item : items) len += quoted_json_floor(item, depth + 1);
      }
      return len;
    }
    case json::Kind::Object: {
      const auto& object = value.as_object();
      std::uint64_t len = 2 + separators(object.size());
      for (const json::Member& member : object) {
        len += quoted_string_floor(member.first.size()) + 1;  // and the colon
        if (depth < kFloorDepth) len += quoted_json_floor(member.second, depth + 1);
      }
      return len;
    }
  }
  return 0;
}

// The fewest bytes a value takes as a cell of the outermost table.
std::uint64_t value_cell_floor(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::Null: return 0;
    case json::Kind::String: return std::string_view(value.as_string()).size();
    case json::Kind::Array: return 2 + quoted_json_floor(value, 0);
    case json::Kind::Object: {
      // Spread, its members become cells of their own (written as values,
      // with a separator between them); not spread, it is quoted JSON, which
      // is longer than that.
      const auto& object = value.as_object();
      std::uint64_t len = separators(object.size());
      for (const json::Member& member : object) {
        const json::Value& v = member.second;
        len += v.is_object() || v.is_array() ? 2 + quoted_json_floor(v, 0) : value_cell_floor(v);
      }
      return len;
    }
    default: return quoted_json_floor(value, 0);
  }
}

// A container's text inside a quoted cell, from its compact text `text` that
// holds no escape: each of its double quotes is doubled, and that is all.
std::uint64_t quoted_text_len(std::string_view text) {
  return text.size() + json::detail::count_byte(text, '"');
}

// The most bytes a scalar takes as compact JSON inside a quoted cell, when no
// string needs an escape.
std::uint64_t quoted_scalar_ceiling(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::Null: return json::kNullText.size();
    case json::Kind::Bool: return (value.as_bool() ? json::kTrueText : json::kFalseText).size();
    case json::Kind::UInt: return decimal_len(value.as_uint());
    case json::Kind::Int: return 1 + decimal_len(0 - static_cast<std::uint64_t>(value.as_int()));
    case json::Kind::Float: return value.is_big_integer() ? value.big_integer_text().size() : json::kMaxFloatText;
    case json::Kind::String: return quoted_string_floor(value.as_string().size());
    case json::Kind::Array:
    case json::Kind::Object: break;
  }
  return 0;
}

// value_cell_floor of an object, taken from its compact text `text` (which
// holds no escape) instead of from its nested values: spread, each member
// that is a container is a quoted cell of its own text, and all of those
// together are what the object's text holds beyond its braces, commas, keys
// and scalars (counted here at their longest).
std::uint64_t object_cell_floor(const json::ObjectView object, std::string_view text) {
  std::uint64_t len = separators(object.size());
  std::uint64_t containers = 0;
  std::uint64_t around = 2 + separators(object.size());
  for (const json::Member& member : object) {
    const json::Value& v = member.second;
    around += quoted_string_floor(member.first.size()) + 1;  // and the colon
    if (v.is_object() || v.is_array()) {
      ++containers;
    } else {
      len += value_cell_floor(v);
      around += quoted_scalar_ceiling(v);
    }
  }
  const std::uint64_t inside = quoted_text_len(text);
  return len + 2 * containers + (inside > around ? inside - around : 0);
}

// Bounds from below of cell texts taken from the raw values, before any cell
// is made, whatever make_cell would decide: a table whose nested compactions
// alone cannot fit is given up without making them (or storing anything).
class CellFloors {
 public:
  explicit CellFloors(const CompactionConfig& config) : config_(config) {}

  // A cell of the outermost table made at `depth`.
  std::uint64_t top_cell(const json::Value& value, std::uint64_t depth) {
    switch (value.kind()) {
      case json::Kind::String: return string_cell(value.as_string());
      case json::Kind::Array: {
        const std::span<const json::Value> items = value.as_array();
        if (nests(items)) return nested_cell(items, depth);
        return value_cell_floor(value);
      }
      default: return value_cell_floor(value);
    }
  }
  // The same for a value that is no array of nested rows, from its compact
  // text, which holds no escape.
  std::uint64_t top_cell(const json::Value& value, std::string_view text) const {
    switch (value.kind()) {
      case json::Kind::String: return string_cell(value.as_string());
      case json::Kind::Array: return 2 + quoted_text_len(text);
      case json::Kind::Object: return object_cell_floor(value.as_object(), text);
      default: return value_cell_floor(value);
    }
  }
  // A cell of the outermost table holding the compaction of `items`.
  std::uint64_t nested_cell(std::span<const json::Value> items, std::uint64_t depth) {
    return 2 + nested(items, depth + 1);
  }

 private:
  // Kept, or behind its marker when long, or (opening a document) anything.
  std::uint64_t string_cell(std::string_view text) const {
    if (may_hold_embedded_json(text)) return 0;
    if (text.size() > config_.string_offload.min_len) return std::min<std::uint64_t>(text.size(), marker_floor());
    return text.size();
  }

  // The shortest marker, quoted: no key, the shortest kind name, the
  // shortest size text.
  static std::uint64_t marker_floor() {
    static const std::uint64_t floor = 2 + ccr_marker({}, StringKind::Html, 0).size();
    return floor;
  }

  // The JSON form of the compaction of `items` (all objects, at least two)
  // made at `depth`, counted as inside a quoted cell.
  std::uint64_t nested(std::span<const json::Value> items, std::uint64_t depth) {
    const std::uint64_t n = items.size();
    if (depth > kMaxCompactionDepth || n < config_.min_rows) {
      std::uint64_t len = 2 + separators(n);
      for (const json::Value& item : items) len += quoted_json_floor(item, 1);
      return len;
    }
    // The keys of these rows go on top of those of the rows being bounded
    // around them, and are taken off again at the end.
    const std::size_t base = keys_.size();
    std::uint64_t cells = 0;
    std::uint64_t members = 0;
    std::span<const json::Member> shape;
    std::uint64_t run = 0;
    bool merged = true;
    const auto flush = [&] {
      merged = merged && base == keys_.size();
      for (const json::Member& member : shape) keys_.emplace_back(member.first, run);
    };
    for (const json::Value& item : items) {
      const std::span<const json::Member> row = members_of(item);
      members += row.size();
      for (const json::Member& member : row) cells += json_cell(member.second, depth);
      if (run > 0 && same_keys(row, shape)) {
        ++run;
        continue;
      }
      if (run > 0) flush();
      shape = row;
      run = 1;
    }
    flush();
    const auto first = keys_.begin() + static_cast<std::ptrdiff_t>(base);
    if (!merged) {
      // Rows of more than one key list: the same key from several lists is
      // one column.
      std::sort(first, keys_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      auto out = first;
      for (auto it = first; it != keys_.end(); ++it) {
        if (out != first && (out - 1)->first == it->first) {
          (out - 1)->second += it->second;
        } else {
          *out++ = *it;
        }
      }
      keys_.erase(out, keys_.end());
    }
    const std::uint64_t k = keys_.size() - base;
    std::uint64_t text_bytes = k * kShortestTypeName.size();
    for (auto it = first; it != keys_.end(); ++it) text_bytes += it->first.size();
    const std::uint64_t missing = n * k - members;
    const std::uint64_t as_table =
        quoted_table_json_floor(n, k, text_bytes) + cells + missing * quoted_missing_json_len();
    const bool uniform =
        keys_uniform(config_, std::span(keys_).subspan(base), n, [](const auto& key) { return key.second; });
    keys_.resize(base);
    if (uniform) return as_table;
    // Buckets, unless no discriminator is found.
    return std::min(as_table, quoted_buckets_json_floor(n));
  }

  // A cell of a nested table made at `depth`, as its JSON form writes it.
  std::uint64_t json_cell(const json::Value& value, std::uint64_t depth) {
    switch (value.kind()) {
      case json::Kind::String: {
        const std::string_view text = value.as_string();
        if (may_hold_embedded_json(text)) return 0;
        const std::uint64_t kept = quoted_string_floor(text.size());
        if (text.size() > config_.string_offload.min_len) return std::min(kept, quoted_ccr_json_floor(text.size()));
        return kept;
      }
      case json::Kind::Array: {
        const std::span<const json::Value> items = value.as_array();
        if (nests(items)) return nested(items, depth + 1);
        return quoted_json_floor(value, 0);
      }
      case json::Kind::Object: {
        // Spread into member cells at the shortest; one cell of JSON otherwise.
        const auto& object = value.as_object();
        if (object.empty()) return 2;
        std::uint64_t len = separators(object.size());
        for (const json::Member& member : object) len += quoted_json_floor(member.second, 1);
        return len;
      }
      default: return quoted_json_floor(value, 0);
    }
  }

  const CompactionConfig& config_;
  Census keys_;
};

}  // namespace

std::uint64_t table_text_lower_bound(std::uint64_t n, std::span<const std::string_view> names) {
  const std::uint64_t k = names.size();
  std::uint64_t name_bytes = 0;
  for (const std::string_view name : names) name_bytes += name.size();
  // Each row: its cells with a separator between neighbours, and its line end.
  return table_header_floor(n, k, name_bytes) + n * separators(k) + n;
}

// The fewest bytes a cell of the outermost table takes in its text.
std::uint64_t top_cell_floor(const Cell& cell) {
  if (const json::Value* value = cell.value()) {
    if (value->is_string()) return std::string_view(value->as_string()).size();
    return value_cell_floor(*value);
  }
  if (const NestedCell* nested = cell.nested()) {
    const std::string& json = nested->json;
    return 2 + json.size() + static_cast<std::uint64_t>(std::count(json.begin(), json.end(), '"'));
  }
  // A stored cell's key may still wait for its hash; its length is known.
  if (const CcrCell* ref = cell.stored()) return 2 + ccr_marker_size(kCcrKeyLength, ref->kind, ref->size);
  return 0;
}

// Whether the rows' cells, bounded from below before any is made, may leave
// the outermost table within `max_text_len` beside `floor` (its header and
// separators). Most tables that fit come nowhere near the limit, and the
// bounds would only be taken again as their cells are made: once a first
// sample of rows puts the whole within the limit, the rest is left to the
// bounds taken while the rows are built.
//
// Past the sample, the cells of nested compactions, which cost the most to
// bound, wait until every other cell is counted: a table whose other cells
// already take most of the limit is given up after bounding few of them.
// With `texts` (the rows' compact texts) and no escape in them, the other
// containers are bounded by their texts instead of by walking their values.
bool floors_fit(const CompactionConfig& config, RowList rows, std::uint64_t depth, std::uint64_t floor,
                std::uint64_t max_text_len, const RowTexts* texts) {
  const std::size_t n = rows.size();
  const std::size_t sample = std::min(n, std::max(kMinFloorSample, n / kFloorSampleShare));
  // Rows often repeat a nested array (a commit's list of files): one compact
  // text is one value, and so one bound, which is taken once per text. Escapes
  // do not matter to that.
  const RowTexts* const written = texts;
  if (texts != nullptr && texts->whole().find('\\') != std::string_view::npos) texts = nullptr;
  CellFloors floors(config);
  TextCounter nested_texts(kMinFloorSample);
  std::vector<std::uint64_t> nested_floors;  // by entry of nested_texts
  const auto nested_floor = [&](std::span<const json::Value> items, std::string_view text) {
    if (text.empty()) return floors.nested_cell(items, depth);
    const std::size_t entry = nested_texts.add(text);
    if (entry == nested_floors.size()) nested_floors.push_back(floors.nested_cell(items, depth));
    return nested_floors[entry];
  };
  std::uint64_t cells = 0;
  std::vector<std::pair<std::span<const json::Value>, std::string_view>> waiting;
  for (std::size_t r = 0; r < n; ++r) {
    if (r + kPrefetchRows < n) prefetch_members(rows[r + kPrefetchRows]);
    const std::span<const json::Member> members = members_of(rows[r]);
    for (std::size_t m = 0; m < members.size(); ++m) {
      const json::Value& value = members[m].second;
      if (value.is_array() && nests(value.as_array())) {
        const std::string_view text = written != nullptr ? written->member_values(r)[m] : std::string_view();
        if (r < sample) {
          cells += nested_floor(value.as_array(), text);
        } else {
          waiting.emplace_back(value.as_array(), text);
        }
      } else if (texts != nullptr) {
        cells += floors.top_cell(value, texts->member_values(r)[m]);
      } else {
        cells += floors.top_cell(value, depth);
      }
    }
    if (floor + cells > max_text_len) return false;
    if (r + 1 == sample) {
      const double whole = static_cast<double>(floor) +
                           static_cast<double>(cells) * static_cast<double>(n) / static_cast<double>(sample);
      if (whole <= static_cast<double>(max_text_len)) return true;
    }
  }
  for (const auto& [items, text] : waiting) {
    cells += nested_floor(items, text);
    if (floor + cells > max_text_len) return false;
  }
  return true;
}

}  // namespace nolvex::compression
