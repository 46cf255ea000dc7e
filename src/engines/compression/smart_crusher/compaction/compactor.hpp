// Row compaction: turns the rows of an array of objects into a lossless,
// column-oriented model (a typed table, or one table per value of a splitting
// string field) that the formatter writes far shorter than the rows' JSON.
// Long cell strings move into the CCR store behind reference cells.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engines/compression/smart_crusher/config.hpp"
#include "engines/compression/smart_crusher/string_offload.hpp"
#include "json/value.hpp"

namespace nolvex::compression {

struct Compaction;

struct Column {
  std::string name;
  std::string type;  // "bool", "int", "float", "string" or "json"
  bool nullable = false;
  friend bool operator==(const Column&, const Column&) = default;
};

// A long string that lives in the CCR store under `key`.
struct CcrCell {
  std::string key;
  StringKind kind = StringKind::String;
  std::uint64_t size = 0;  // bytes of the string
};

struct MissingCell {};

// The compaction of an array of objects held by a field.
struct NestedCell {
  std::unique_ptr<Compaction> compaction;
  // The compact text of the compaction's JSON form, written when the cell is
  // made (the table around it is measured by it); empty when not known.
  std::string json;
};

// Alternatives in the order scalar, nested, ccr, missing.
using Cell = std::variant<json::Value, NestedCell, CcrCell, MissingCell>;
using CellRow = std::vector<Cell>;

struct Table {
  std::uint64_t total = 0;
  std::vector<Column> columns;
  std::vector<CellRow> rows;
};

struct Bucket {
  json::Value key;  // always a string: the discriminator value of its rows
  std::vector<Column> columns;
  std::vector<CellRow> rows;
};

struct Buckets {
  std::uint64_t total = 0;
  std::string discriminator;
  std::vector<Bucket> buckets;
};

// The rows as they were (an array of copies), when they suit no table.
struct Uncompacted {
  json::Value rows;
};

struct Compaction {
  std::variant<Table, Buckets, Uncompacted> form;

  bool is_uncompacted() const { return std::holds_alternative<Uncompacted>(form); }
  // "table" or "buckets"; empty for the uncompacted form.
  std::string_view form_name() const;
};

inline constexpr std::uint64_t kMaxCompactionDepth = 49;

Compaction compact_rows(std::span<const json::Value> rows, const CompactionConfig& config,
                        ccr::CcrStore* store, std::uint64_t depth);

// As compact_rows at depth 0, but gives up (nothing) as soon as the text is
// known to be longer than `max_text_len` bytes: before a table is laid out
// (rows with many distinct keys would otherwise make rows x keys cells), and
// while the outermost table's rows are built.
std::optional<Compaction> compact_rows_within(std::span<const json::Value> rows,
                                              const CompactionConfig& config, ccr::CcrStore* store,
                                              std::uint64_t max_text_len);

// "int" for an integer literal that fits 64 bits, "float" for other numbers,
// and "null", "bool", "string", "json" (array or object).
std::string_view value_type_name(const json::Value& value);

// Column order: larger count first, then smaller key in byte order.
bool key_count_order(const std::pair<std::string_view, std::uint64_t>& a,
                     const std::pair<std::string_view, std::uint64_t>& b);

}  // namespace nolvex::compression
