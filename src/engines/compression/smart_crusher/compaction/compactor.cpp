#include "engines/compression/smart_crusher/compaction/compactor.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "engines/compression/smart_crusher/compaction/json_form.hpp"
#include "engines/compression/smart_crusher/key_numbers.hpp"
#include "engines/compression/smart_crusher/string_offload.hpp"
#include "hash/content_hash.hpp"

namespace nolvex::compression {
namespace {

constexpr std::string_view kValueColumn = "value";
constexpr std::string_view kJsonType = "json";
constexpr std::string_view kStringType = "string";
// A discriminator that takes a new value in most rows splits nothing.
constexpr double kMaxDistinctPerRow = 0.7;
// An array needs this many objects before a nested table can pay for its header.
constexpr std::size_t kMinNestedRows = 2;

using RowRefs = std::vector<const json::Value*>;

// The rows a compaction reads: the elements of an array, or a chosen few of
// them (a bucket's), either one without a copy.
class RowList {
 public:
  RowList(std::span<const json::Value> values) : values_(values.data()), size_(values.size()) {}
  RowList(const RowRefs& refs) : refs_(refs.data()), size_(refs.size()) {}

  std::size_t size() const { return size_; }
  const json::Value& operator[](std::size_t i) const { return values_ != nullptr ? values_[i] : *refs_[i]; }

 private:
  const json::Value* values_ = nullptr;
  const json::Value* const* refs_ = nullptr;
  std::size_t size_ = 0;
};

struct Context {
  const CompactionConfig& config;
  ccr::CcrStore* store;
  std::optional<std::uint64_t> max_text_len;
  bool over_budget = false;
};

Compaction compact(Context& ctx, RowList rows, std::uint64_t depth);

Compaction uncompacted(RowList rows) {
  json::Array copies;
  copies.reserve(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) copies.push_back(rows[r]);
  return Compaction{Uncompacted{json::Value(std::move(copies))}};
}

std::uint64_t decimal_digits(std::uint64_t n) {
  std::uint64_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// The shortest text a table of these columns could have: the header with the
// shortest type names, and one separator between neighbouring cells. Spreading
// only adds columns, and nested forms only lengthen cells, so no layout of the
// same rows is shorter.
std::uint64_t table_text_lower_bound(std::uint64_t n,
                                     const std::vector<std::pair<std::string_view, std::uint64_t>>& keys) {
  const std::uint64_t k = keys.size();
  std::uint64_t header = 1 + decimal_digits(n) + 2 + 2;  // "[n]{" "}\n"
  for (const auto& [name, count] : keys) header += name.size() + 4;  // ":int"
  if (k > 0) header += k - 1;
  return header + n * (k > 0 ? k - 1 : 0) + n;
}

bool all_objects(RowList rows) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (!rows[r].is_object()) return false;
  }
  return true;
}

bool nests(std::span<const json::Value> items) { return items.size() >= kMinNestedRows && all_objects(items); }

// `items` are the elements of the input, or of `source` when a string held them.
Cell nested_cell(Context& ctx, std::span<const json::Value> items, std::uint64_t depth,
                 std::unique_ptr<const json::Value> source) {
  NestedCell cell{std::make_unique<Compaction>(compact(ctx, items, depth + 1)), {}, std::move(source)};
  if (!ctx.over_budget) write_compaction_json(*cell.compaction, cell.json);
  return Cell(std::move(cell));
}

// Most cells are scalars, or strings too short to move out that open no
// document: what inspect_string_value would keep, told without asking it.
bool kept_as_is(const json::Value& value, const StringOffloadConfig& config) {
  switch (value.kind()) {
    case json::Kind::Array:
    case json::Kind::Object: return false;
    case json::Kind::String: {
      const std::string_view text = value.as_string();
      return (text.size() <= config.min_len || !config.enabled) && !may_hold_embedded_json(text);
    }
    default: return true;
  }
}

Cell make_cell(Context& ctx, const json::Value& value, std::uint64_t depth) {
  using Tag = StringDecision::Tag;
  if (kept_as_is(value, ctx.config.string_offload)) return Cell::pointing_at(value);
  StringDecision decision = inspect_string_value(value, ctx.config.string_offload);
  switch (decision.tag) {
    case Tag::Keep:
    case Tag::IsObject:
      return Cell::pointing_at(value);
    case Tag::IsArray: {
      const std::span<const json::Value> items = value.as_array();
      if (nests(items)) return nested_cell(ctx, items, depth, nullptr);
      return Cell::pointing_at(value);
    }
    case Tag::Json: {
      if (decision.document.is_array() && nests(decision.document.as_array())) {
        auto source = std::make_unique<const json::Value>(std::move(decision.document));
        const std::span<const json::Value> items = source->as_array();
        return nested_cell(ctx, items, depth, std::move(source));
      }
      return Cell(std::move(decision.document));
    }
    case Tag::Offload: {
      const std::string_view text = value.as_string();
      std::string key = hash::content_hash12(text);
      if (ctx.store != nullptr) ctx.store->put_default(key, text);
      return Cell(CcrCell{std::move(key), decision.kind, text.size()});
    }
  }
  return Cell::pointing_at(value);
}

std::string_view kind_type_name(json::Kind kind) {
  switch (kind) {
    case json::Kind::Null: return "null";
    case json::Kind::Bool: return "bool";
    case json::Kind::UInt:
    case json::Kind::Int: return "int";
    case json::Kind::Float: return "float";
    case json::Kind::String: return kStringType;
    case json::Kind::Array:
    case json::Kind::Object: return kJsonType;
  }
  return kJsonType;
}

// Type of a column from its values: one shared name, "json" on disagreement,
// "string" when no value is present. Kinds of one name are told apart by
// their class, not by comparing names for every cell.
class TypeTally {
 public:
  void add(const json::Value& value) {
    const json::Kind kind = value.kind();
    if (kind == json::Kind::Null) {
      saw_null_ = true;
      return;
    }
    if (!seen_) {
      seen_ = true;
      kind_ = kind;
    } else if (type_class(kind) != type_class(kind_)) {
      mixed_ = true;
    }
  }
  void add_missing() { saw_null_ = true; }
  std::string type() const {
    if (!seen_) return std::string(kStringType);
    return std::string(mixed_ ? kJsonType : kind_type_name(kind_));
  }
  bool nullable() const { return saw_null_; }

 private:
  // Kinds share a class exactly when they share a type name.
  static json::Kind type_class(json::Kind kind) {
    if (kind == json::Kind::Int) return json::Kind::UInt;
    if (kind == json::Kind::Object) return json::Kind::Array;
    return kind;
  }

  json::Kind kind_ = json::Kind::Null;
  bool seen_ = false;
  bool mixed_ = false;
  bool saw_null_ = false;
};

const json::Value* object_cell(const Cell& cell) {
  const json::Value* value = cell.value();
  return (value != nullptr && value->is_object()) ? value : nullptr;
}

// The member keys an object column spreads into, or nothing when it does not
// qualify: every cell missing or an object, at least one object, all objects
// with one key list of 1 to max_flatten_keys keys.
std::optional<std::vector<std::string>> spread_keys(const CellRows& rows, std::size_t column,
                                                    std::uint64_t max_flatten_keys) {
  std::span<const json::Member> first;
  bool seen = false;
  for (const CellRow row : rows) {
    const Cell& cell = row[column];
    if (cell.is_missing()) continue;
    const json::Value* object = object_cell(cell);
    if (object == nullptr) return std::nullopt;
    const auto& view = object->as_object();
    const std::span<const json::Member> members = view.members();
    if (!seen) {
      seen = true;
      first = members;
      if (first.empty() || first.size() > max_flatten_keys) return std::nullopt;
      continue;
    }
    if (members.size() != first.size()) return std::nullopt;
    for (std::size_t m = 0; m < members.size(); ++m) {
      if (std::string_view(members[m].first) != std::string_view(first[m].first)) return std::nullopt;
    }
  }
  if (!seen) return std::nullopt;
  std::vector<std::string> keys;
  keys.reserve(first.size());
  for (const json::Member& member : first) keys.emplace_back(std::string_view(member.first));
  return keys;
}

// Replaces every qualifying object column by one dotted column per member key.
// A column's qualification depends on its own cells only, so all columns are
// judged first and every row is rebuilt once.
void spread_object_columns(std::vector<Column>& columns, CellRows& rows, std::uint64_t max_flatten_keys) {
  // Only a name with a dot can equal a spread column's name; an object whose
  // spread would repeat one stays a json column, so that every column of the
  // header is told apart by its name.
  std::vector<std::string_view> dotted_names;
  for (const Column& column : columns) {
    if (column.name.find('.') != std::string::npos) dotted_names.push_back(column.name);
  }
  std::sort(dotted_names.begin(), dotted_names.end());
  const auto repeats_a_name = [&](std::string_view parent, const std::vector<std::string>& keys) {
    if (dotted_names.empty()) return false;
    std::string name;
    for (const std::string& key : keys) {
      name.assign(parent).append(".").append(key);
      if (std::binary_search(dotted_names.begin(), dotted_names.end(), std::string_view(name))) return true;
    }
    return false;
  };
  std::vector<std::optional<std::vector<std::string>>> spreads(columns.size());
  bool any = false;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].name.find('.') != std::string::npos) continue;
    spreads[c] = spread_keys(rows, c, max_flatten_keys);
    if (spreads[c] && repeats_a_name(columns[c].name, *spreads[c])) spreads[c].reset();
    any = any || spreads[c].has_value();
  }
  if (!any) return;

  std::vector<Column> new_columns;
  std::vector<bool> dotted;  // made here: typed from the member values
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (!spreads[c]) {
      new_columns.push_back(std::move(columns[c]));
      dotted.push_back(false);
      continue;
    }
    for (const std::string& key : *spreads[c]) {
      new_columns.push_back(Column{columns[c].name + "." + key, {}, false});
      dotted.push_back(true);
    }
  }

  std::vector<TypeTally> tallies(new_columns.size());
  CellRows spread(new_columns.size());
  spread.reserve(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::span<Cell> row = rows.row(r);
    const std::span<Cell> out = spread.add_row();
    std::size_t at = 0;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (!spreads[c]) {
        out[at++] = std::move(row[c]);
        continue;
      }
      const json::Value* object = object_cell(row[c]);
      // Members of a value the cell holds would go with it: those are copied.
      const bool copy = row[c].holds_value();
      for (const std::string& key : *spreads[c]) {
        const json::Value* member = object != nullptr ? object->as_object().find(key) : nullptr;
        if (member != nullptr) {
          tallies[at].add(*member);
          out[at++] = copy ? Cell(json::Value(*member)) : Cell::pointing_at(*member);
        } else {
          tallies[at++].add_missing();
        }
      }
    }
  }
  for (std::size_t c = 0; c < new_columns.size(); ++c) {
    if (!dotted[c]) continue;
    new_columns[c].type = tallies[c].type();
    new_columns[c].nullable = tallies[c].nullable();
  }
  columns = std::move(new_columns);
  rows = std::move(spread);
}

template <typename Word>
Word load(const char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Key equality without a library call: keys are mostly short, and every row
// compares all of its keys.
bool same_text(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (n > 32) return std::memcmp(x, y, n) == 0;
  if (n > 16) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (load<std::uint64_t>(x + i) != load<std::uint64_t>(y + i)) return false;
    }
    return load<std::uint64_t>(x + n - 8) == load<std::uint64_t>(y + n - 8);
  }
  if (n >= 8) {
    return load<std::uint64_t>(x) == load<std::uint64_t>(y) &&
           load<std::uint64_t>(x + n - 8) == load<std::uint64_t>(y + n - 8);
  }
  if (n >= 4) {
    return load<std::uint32_t>(x) == load<std::uint32_t>(y) &&
           load<std::uint32_t>(x + n - 4) == load<std::uint32_t>(y + n - 4);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

// Two keys held in their own 16 bytes that agree in all of them hold one
// text. A key held elsewhere may point by its own address, so its bytes say
// nothing; nor do bytes that differ: those keys are compared as texts.
bool same_key(const json::Key& a, const json::Key& b) {
  static_assert(sizeof(json::Key) == 16);
  const auto* x = reinterpret_cast<const char*>(&a);
  const auto* y = reinterpret_cast<const char*>(&b);
  if (((load<std::uint64_t>(x) ^ load<std::uint64_t>(y)) | (load<std::uint64_t>(x + 8) ^ load<std::uint64_t>(y + 8))) == 0 &&
      a.data() == x && b.data() == y) {
    return true;
  }
  return same_text(a, b);
}

// Rows of one array mostly list the same keys in the same order, so a row is
// first compared with the row before it: a plain scan instead of a map search
// per member, a key's two words at a time.
bool same_keys(std::span<const json::Member> a, std::span<const json::Member> b) {
  if (a.size() != b.size()) return false;
  if (a.data() == b.data()) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_key(a[i].first, b[i].first)) return false;
  }
  return true;
}

std::span<const json::Member> members_of(const json::Value& row) {
  const auto& object = row.as_object();
  return object.members();
}

// How many rows hold each key, in key byte order.
using Census = std::vector<std::pair<std::string_view, std::uint64_t>>;

// Each row's members lie somewhere else in the parsed input: asking for a
// later row's members while this one is read hides most of the wait.
constexpr std::size_t kPrefetchRows = 4;
constexpr std::size_t kCacheLine = 64;

void prefetch_members(const json::Value& row) {
  const std::span<const json::Member> members = members_of(row);
  const char* begin = reinterpret_cast<const char*>(members.data());
  const std::size_t bytes = members.size_bytes();
  for (std::size_t at = 0; at < bytes; at += kCacheLine) __builtin_prefetch(begin + at);
}

// The rows' keys: how many rows hold each, and the lengths of the runs of
// neighbouring rows with one key list, so that the table is laid out run by
// run without comparing the lists again.
struct KeyShapes {
  Census census;
  std::vector<std::size_t> runs;
};

KeyShapes key_shapes(RowList rows) {
  KeyShapes out;
  KeyNumbers index;
  std::vector<std::uint64_t> counts;
  std::span<const json::Member> shape;
  std::uint64_t run = 0;
  const auto flush = [&] {
    for (const json::Member& member : shape) {
      const auto [at, is_new] = index.add(member.first);
      if (is_new) counts.push_back(0);
      counts[at] += run;
    }
    out.runs.push_back(run);
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r + kPrefetchRows < rows.size()) prefetch_members(rows[r + kPrefetchRows]);
    const std::span<const json::Member> members = members_of(rows[r]);
    if (run > 0 && same_keys(members, shape)) {
      ++run;
      continue;
    }
    if (run > 0) flush();
    shape = members;
    run = 1;
  }
  if (run > 0) flush();
  const std::span<const std::string_view> keys = index.keys();
  out.census.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) out.census.emplace_back(keys[i], counts[i]);
  std::sort(out.census.begin(), out.census.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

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
    case json::Kind::Null: return 4;
    case json::Kind::Bool: return value.as_bool() ? 4 : 5;
    case json::Kind::UInt: return decimal_digits(value.as_uint());
    case json::Kind::Int: return 1 + decimal_digits(0 - static_cast<std::uint64_t>(value.as_int()));
    case json::Kind::Float: return 3;  // "1.0", "1e5": a digit and a fraction or exponent
    case json::Kind::String: return std::string_view(value.as_string()).size() + 4;
    case json::Kind::Array: {
      const std::span<const json::Value> items = value.as_array();
      std::uint64_t len = 2 + (items.empty() ? 0 : items.size() - 1);
      if (depth < kFloorDepth) {
        for (const json::Value& item : items) len += quoted_json_floor(item, depth + 1);
      }
      return len;
    }
    case json::Kind::Object: {
      const auto& object = value.as_object();
      std::uint64_t len = 2 + (object.empty() ? 0 : object.size() - 1);
      for (const json::Member& member : object) {
        len += std::string_view(member.first).size() + 5;  // its doubled quotes and the colon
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
      std::uint64_t len = object.empty() ? 0 : object.size() - 1;
      for (const json::Member& member : object) {
        const json::Value& v = member.second;
        len += v.is_object() || v.is_array() ? 2 + quoted_json_floor(v, 0) : value_cell_floor(v);
      }
      return len;
    }
    default: return quoted_json_floor(value, 0);
  }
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
  if (const CcrCell* ref = cell.stored()) return 2 + ccr_marker(ref->key, ref->kind, ref->size).size();
  return 0;
}

// Whether enough keys are common to the rows for a table to be built without
// looking for a discriminator.
bool keys_uniform(const CompactionConfig& config, std::span<const std::pair<std::string_view, std::uint64_t>> census,
                  std::size_t rows) {
  const double common_floor = std::ceil(config.key_presence * static_cast<double>(rows));
  std::uint64_t common = 0;
  for (const auto& [key, count] : census) {
    if (static_cast<double>(count) >= common_floor) ++common;
  }
  const double uniform =
      census.empty() ? 1.0 : static_cast<double>(common) / static_cast<double>(census.size());
  return uniform >= config.min_uniform_ratio;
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
        if (nests(items)) return 2 + nested(items, depth + 1);
        return value_cell_floor(value);
      }
      default: return value_cell_floor(value);
    }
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
      std::uint64_t len = 2 + (n - 1);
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
    const bool uniform = keys_uniform(config_, std::span(keys_).subspan(base), n);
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
        const std::uint64_t kept = text.size() + 4;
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
        std::uint64_t len = object.size() - 1;
        for (const json::Member& member : object) len += quoted_json_floor(member.second, 1);
        return len;
      }
      default: return quoted_json_floor(value, 0);
    }
  }

  static constexpr std::string_view kShortestTypeName = "int";

  const CompactionConfig& config_;
  Census keys_;
};

// Whether the rows' cells, bounded from below before any is made, may leave
// the outermost table within `max_text_len` beside `floor` (its header and
// separators). Most tables that fit come nowhere near the limit, and the
// bounds would only be taken again as their cells are made: once a first
// sample of rows puts the whole within the limit, the rest is left to the
// bounds taken while the rows are built.
bool floors_fit(const CompactionConfig& config, RowList rows, std::uint64_t depth, std::uint64_t floor,
                std::uint64_t max_text_len) {
  const std::size_t n = rows.size();
  const std::size_t sample = std::min(n, std::max(kMinFloorSample, n / kFloorSampleShare));
  CellFloors floors(config);
  std::uint64_t cells = 0;
  for (std::size_t r = 0; r < n; ++r) {
    if (r + kPrefetchRows < n) prefetch_members(rows[r + kPrefetchRows]);
    for (const json::Member& member : members_of(rows[r])) cells += floors.top_cell(member.second, depth);
    if (floor + cells > max_text_len) return false;
    if (r + 1 == sample) {
      const double whole = static_cast<double>(floor) +
                           static_cast<double>(cells) * static_cast<double>(n) / static_cast<double>(sample);
      if (whole <= static_cast<double>(max_text_len)) return true;
    }
  }
  return true;
}

Compaction table(Context& ctx, RowList rows, std::uint64_t depth, const KeyShapes& shapes) {
  const std::uint64_t n = rows.size();
  std::vector<std::pair<std::string_view, std::uint64_t>> keys = shapes.census;
  std::stable_sort(keys.begin(), keys.end(), key_count_order);
  std::uint64_t text_floor = table_text_lower_bound(n, keys);
  if (ctx.max_text_len && text_floor > *ctx.max_text_len) {
    ctx.over_budget = true;
    return Compaction{Uncompacted{}};
  }
  // The outermost table's text is the one held to the limit: the shortest
  // texts of its cells add up as the rows are built, and a table that can no
  // longer fit is dropped part way instead of finished and written.
  const bool track_floor = depth == 0 && ctx.max_text_len.has_value();
  if (track_floor && !floors_fit(ctx.config, rows, depth, text_floor, *ctx.max_text_len)) {
    ctx.over_budget = true;
    return Compaction{Uncompacted{}};
  }

  KeyNumbers index(keys.size());
  for (const auto& key : keys) index.add(key.first);

  std::vector<TypeTally> tallies(keys.size());
  CellRows cells(keys.size());
  cells.reserve(rows.size());
  // The member of the run's rows that holds each column, or none.
  constexpr std::size_t kNoMember = static_cast<std::size_t>(-1);
  std::vector<std::size_t> member_of_column(keys.size(), kNoMember);
  std::size_t run = 0;
  std::size_t left_in_run = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r + kPrefetchRows < rows.size()) prefetch_members(rows[r + kPrefetchRows]);
    const std::span<const json::Member> members = members_of(rows[r]);
    if (left_in_run == 0) {
      left_in_run = shapes.runs[run++];
      std::fill(member_of_column.begin(), member_of_column.end(), kNoMember);
      for (std::size_t m = 0; m < members.size(); ++m) member_of_column[*index.find(members[m].first)] = m;
    }
    --left_in_run;
    const std::span<Cell> out = cells.add_row();
    // Cells are built in column order, so the store sees long strings in the
    // order the text shows them.
    for (std::size_t c = 0; c < keys.size(); ++c) {
      const std::size_t m = member_of_column[c];
      if (m == kNoMember) {
        tallies[c].add_missing();
        continue;
      }
      const json::Value& value = members[m].second;
      tallies[c].add(value);
      out[c] = make_cell(ctx, value, depth);
      if (ctx.over_budget) return Compaction{Uncompacted{}};
      if (track_floor) text_floor += top_cell_floor(out[c]);
    }
    if (track_floor && text_floor > *ctx.max_text_len) {
      ctx.over_budget = true;
      return Compaction{Uncompacted{}};
    }
  }

  std::vector<Column> columns;
  columns.reserve(keys.size());
  for (std::size_t c = 0; c < keys.size(); ++c) {
    columns.push_back(Column{std::string(keys[c].first), tallies[c].type(), tallies[c].nullable()});
  }
  spread_object_columns(columns, cells, ctx.config.max_flatten_keys);
  return Compaction{Table{n, std::move(columns), std::move(cells)}, track_floor ? text_floor : 0};
}

// The string key present in every row that splits the rows into the most
// groups within the allowed range; ties go to the first key in byte order.
std::optional<std::string_view> find_discriminator(const Context& ctx, RowList rows, const Census& census) {
  const std::uint64_t n = rows.size();
  std::optional<std::string_view> best;
  std::uint64_t best_d = 0;
  std::vector<std::string_view> distinct;
  for (const auto& [key, count] : census) {
    if (count != n) continue;
    distinct.clear();
    bool all_strings = true;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const json::Value* value = rows[r].as_object().find(key);
      if (value == nullptr || !value->is_string()) {
        all_strings = false;
        break;
      }
      // Past max_distinct the key cannot qualify; counting on would only cost.
      const std::string_view text = value->as_string();
      if (distinct.size() <= ctx.config.max_distinct &&
          std::find(distinct.begin(), distinct.end(), text) == distinct.end()) {
        distinct.push_back(text);
      }
    }
    if (!all_strings) continue;
    const std::uint64_t d = distinct.size();
    if (d < ctx.config.min_distinct || d > ctx.config.max_distinct) continue;
    if (static_cast<double>(d) / static_cast<double>(n) > kMaxDistinctPerRow) continue;
    if (!best || d > best_d) {
      best = key;
      best_d = d;
    }
  }
  return best;
}

// The table of a bucket's rows, or nothing when their compaction would take
// another form: a bucket holds only a table, and keeps its rows whole
// otherwise. What would be thrown away is not built, so that neither its
// cost nor the text limit (which holds for what reaches the text) applies to it.
std::optional<Compaction> group_table(Context& ctx, RowList rows, std::uint64_t depth) {
  if (depth > kMaxCompactionDepth || rows.size() < ctx.config.min_rows) return std::nullopt;
  const KeyShapes shapes = key_shapes(rows);
  if (!keys_uniform(ctx.config, shapes.census, rows.size()) && find_discriminator(ctx, rows, shapes.census)) {
    return std::nullopt;
  }
  return table(ctx, rows, depth, shapes);
}

Compaction buckets(Context& ctx, RowList rows, std::uint64_t depth, std::string_view discriminator) {
  std::map<std::string_view, RowRefs> groups;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string_view value = rows[r].as_object().find(discriminator)->as_string();
    groups[value].push_back(&rows[r]);
  }
  Buckets out{rows.size(), std::string(discriminator), {}};
  for (const auto& [value, group] : groups) {
    std::optional<Compaction> inner = group_table(ctx, group, depth + 1);
    if (ctx.over_budget) return Compaction{Uncompacted{}};
    Bucket bucket{json::Value(value), {}, {}};
    if (inner) {
      Table& table = std::get<Table>(inner->form);
      bucket.columns = std::move(table.columns);
      bucket.rows = std::move(table.rows);
    } else {
      bucket.columns.push_back(Column{std::string(kValueColumn), std::string(kJsonType), false});
      bucket.rows = CellRows(1);
      bucket.rows.reserve(group.size());
      for (const json::Value* row : group) bucket.rows.add_row()[0] = Cell::pointing_at(*row);
    }
    out.buckets.push_back(std::move(bucket));
  }
  return Compaction{std::move(out)};
}

Compaction compact(Context& ctx, RowList rows, std::uint64_t depth) {
  if (ctx.over_budget) return Compaction{Uncompacted{}};
  if (depth > kMaxCompactionDepth || rows.size() < ctx.config.min_rows || !all_objects(rows)) {
    return uncompacted(rows);
  }
  const KeyShapes shapes = key_shapes(rows);
  const Census& census = shapes.census;
  if (keys_uniform(ctx.config, census, rows.size())) return table(ctx, rows, depth, shapes);
  if (auto discriminator = find_discriminator(ctx, rows, census)) {
    return buckets(ctx, rows, depth, *discriminator);
  }
  return table(ctx, rows, depth, shapes);
}

}  // namespace

Cell::Cell(NestedCell nested) : Cell(Tag::Nested, new NestedCell(std::move(nested))) {}

void Cell::release() noexcept {
  switch (tag()) {
    case Tag::Owned: delete target<json::Value>(); break;
    case Tag::Nested: delete target<NestedCell>(); break;
    case Tag::Stored: delete target<CcrCell>(); break;
    case Tag::Borrowed: break;
  }
}

std::string_view Compaction::form_name() const {
  if (std::holds_alternative<Table>(form)) return kTableFormName;
  if (std::holds_alternative<Buckets>(form)) return kBucketsFormName;
  return {};
}

Compaction compact_rows(std::span<const json::Value> rows, const CompactionConfig& config,
                        ccr::CcrStore* store, std::uint64_t depth) {
  Context ctx{config, store, std::nullopt};
  return compact(ctx, rows, depth);
}

std::optional<Compaction> compact_rows_within(std::span<const json::Value> rows,
                                              const CompactionConfig& config, ccr::CcrStore* store,
                                              std::uint64_t max_text_len) {
  Context ctx{config, store, max_text_len};
  Compaction out = compact(ctx, rows, 0);
  if (ctx.over_budget) return std::nullopt;
  return out;
}

std::string_view value_type_name(const json::Value& value) { return kind_type_name(value.kind()); }

bool key_count_order(const std::pair<std::string_view, std::uint64_t>& a,
                     const std::pair<std::string_view, std::uint64_t>& b) {
  if (a.second != b.second) return a.second > b.second;
  return a.first < b.first;
}

}  // namespace nolvex::compression
