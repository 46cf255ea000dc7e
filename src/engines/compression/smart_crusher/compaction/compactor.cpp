#include "engines/compression/smart_crusher/compaction/compactor.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "engines/compression/smart_crusher/compaction/json_form.hpp"
#include "engines/compression/smart_crusher/compaction/rows.hpp"
#include "engines/compression/smart_crusher/compaction/text_floors.hpp"
#include "engines/compression/smart_crusher/key_numbers.hpp"
#include "engines/compression/smart_crusher/key_shapes.hpp"
#include "engines/compression/smart_crusher/string_offload.hpp"
#include "hash/content_hash.hpp"
#include "runtime/ccr/ccr_store.hpp"
#include "support/panic.hpp"

namespace nolvex::compression {
namespace {

constexpr std::string_view kValueColumn = "value";
constexpr std::string_view kJsonType = "json";
constexpr std::string_view kStringType = "string";
// A discriminator that takes a new value in most rows splits nothing.
constexpr double kMaxDistinctPerRow = 0.7;

// Long cells moved out wait here for their keys: hashed side by side and put
// into the store in the order they were met, before anything reads a key
// (a nested cell's text, the table's end) and before their cells can go.
class Offloads {
 public:
  void add(std::string_view text, CcrCell* cell) {
    texts_.push_back(text);
    cells_.push_back(cell);
  }
  void settle(ccr::CcrStore* store) {
    if (texts_.empty()) return;
    std::vector<std::string> keys = hash::content_hashes(texts_, kCcrKeyLength);
    for (std::size_t i = 0; i < keys.size(); ++i) cells_[i]->key = std::move(keys[i]);
    if (store != nullptr) {
      std::vector<ccr::CcrPut> puts;
      puts.reserve(texts_.size());
      for (std::size_t i = 0; i < texts_.size(); ++i) puts.push_back({cells_[i]->key, texts_[i], ccr::kKindDefault});
      store->put_many(puts);
    }
    texts_.clear();
    cells_.clear();
  }
  bool settled() const { return texts_.empty(); }

 private:
  std::vector<std::string_view> texts_;
  std::vector<CcrCell*> cells_;
};

struct Context {
  const CompactionConfig& config;
  ccr::CcrStore* store;
  std::optional<std::uint64_t> max_text_len;
  // The outermost rows' key shapes and compact texts, when the caller has them.
  const KeyShapes* shapes = nullptr;
  const RowTexts* texts = nullptr;
  bool over_budget = false;
  Offloads offloads{};

  void settle() { offloads.settle(store); }
};

Compaction compact(Context& ctx, RowList rows, std::uint64_t depth);

Compaction uncompacted(RowList rows) {
  json::Array copies;
  copies.reserve(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) copies.push_back(rows[r]);
  return Compaction{Uncompacted{json::Value(std::move(copies))}};
}

// `items` are the elements of the input, or of `source` when a string held them.
Cell nested_cell(Context& ctx, std::span<const json::Value> items, std::uint64_t depth,
                 std::unique_ptr<const json::Value> source) {
  NestedCell cell{std::make_unique<Compaction>(compact(ctx, items, depth + 1)), {}, std::move(source)};
  if (!ctx.over_budget) {
    ctx.settle();
    write_compaction_json(*cell.compaction, cell.json);
  }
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
      Cell cell(CcrCell{{}, decision.kind, text.size()});
      ctx.offloads.add(text, cell.stored());
      return cell;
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

Compaction table(Context& ctx, RowList rows, std::uint64_t depth, const KeyShapes& shapes) {
  const std::uint64_t n = rows.size();
  // The bound reads the keys' names, not their order: a table that cannot
  // fit is given up before its columns are sorted.
  std::uint64_t text_floor = table_text_lower_bound(n, shapes.numbers().keys());
  if (ctx.max_text_len && text_floor > *ctx.max_text_len) {
    ctx.over_budget = true;
    return Compaction{Uncompacted{}};
  }
  std::vector<std::pair<std::string_view, std::uint64_t>> keys = shapes.census();
  std::stable_sort(keys.begin(), keys.end(), key_count_order);
  // The outermost table's text is the one held to the limit: the shortest
  // texts of its cells add up as the rows are built, and a table that can no
  // longer fit is dropped part way instead of finished and written.
  const bool track_floor = depth == 0 && ctx.max_text_len.has_value();
  if (track_floor && !floors_fit(ctx.config, rows, depth, text_floor, *ctx.max_text_len, ctx.texts)) {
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
      left_in_run = shapes.runs()[run++];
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
      if (ctx.over_budget) {
        ctx.settle();
        return Compaction{Uncompacted{}};
      }
      if (track_floor) text_floor += top_cell_floor(out[c]);
    }
    if (track_floor && text_floor > *ctx.max_text_len) {
      ctx.settle();
      ctx.over_budget = true;
      return Compaction{Uncompacted{}};
    }
  }
  ctx.settle();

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
std::optional<std::string_view> find_discriminator(const Context& ctx, RowList rows, const KeyShapes& shapes) {
  const std::uint64_t n = rows.size();
  // Only the keys of every row are candidates, and only their order matters.
  std::vector<std::string_view> candidates;
  for (std::uint32_t key = 0; key < shapes.members().size(); ++key) {
    if (shapes.members()[key] == n) candidates.push_back(shapes.numbers().key(key));
  }
  std::sort(candidates.begin(), candidates.end());
  std::optional<std::string_view> best;
  std::uint64_t best_d = 0;
  std::vector<std::string_view> distinct;
  for (const std::string_view key : candidates) {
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
  const KeyShapes shapes(rows);
  if (!keys_uniform(ctx.config, shapes.members(), rows.size()) && find_discriminator(ctx, rows, shapes)) {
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
  std::optional<KeyShapes> built;
  const KeyShapes& shapes = depth == 0 && ctx.shapes != nullptr ? *ctx.shapes : built.emplace(rows);
  if (keys_uniform(ctx.config, shapes.members(), rows.size())) return table(ctx, rows, depth, shapes);
  if (auto discriminator = find_discriminator(ctx, rows, shapes)) {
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
  Compaction out = compact(ctx, rows, depth);
  NOLVEX_ASSERT(ctx.offloads.settled(), "a compaction left moved cells without keys");
  return out;
}

std::optional<Compaction> compact_rows_within(std::span<const json::Value> rows,
                                              const CompactionConfig& config, ccr::CcrStore* store,
                                              std::uint64_t max_text_len, const KeyShapes* shapes,
                                              const RowTexts* texts) {
  Context ctx{config, store, max_text_len, shapes, texts};
  Compaction out = compact(ctx, rows, 0);
  NOLVEX_ASSERT(ctx.offloads.settled(), "a compaction left moved cells without keys");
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
