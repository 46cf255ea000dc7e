// The JSON form of a compaction: how a table or buckets held in a cell is
// written inside the csv-schema text (as compact JSON), with its schema and
// one array of values per row.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engines/compression/smart_crusher/compaction/compactor.hpp"
#include "json/value.hpp"
#include "support/decimal_digits.hpp"

namespace nolvex::compression {

json::Value compaction_to_json(const Compaction& compaction);

// Appends the compact JSON text of compaction_to_json(compaction), written
// straight from the cells: a nested table in every row of a long array would
// otherwise be copied into values only to be written out.
void write_compaction_json(const Compaction& compaction, std::string& out);

// One {"name", "type"[, "nullable": true]} object per column.
json::Value schema_to_json(std::span<const Column> columns);

// One array per row, one value per cell: scalars as they are, nested
// compactions in this same form, store references as {"_ccr","_kind","_size"},
// missing cells as null.
json::Array format_compacted_cells(const CellRows& rows);

// Shortest lengths of JSON form texts as they stand inside a quoted csv cell
// (every double quote counted twice), from facts known before a compaction is
// built, so that a table that cannot fit is given up before its nested
// compactions are made.
//
// A table of `rows` rows and at least `columns` columns, all but its cells;
// `text_bytes` bounds the bytes of its column names and type names together.
std::uint64_t quoted_table_json_floor(std::uint64_t rows, std::uint64_t columns, std::uint64_t text_bytes);
// Buckets of `rows` rows in all, each row at its shortest.
std::uint64_t quoted_buckets_json_floor(std::uint64_t rows);
// The reference to a stored string of `size` bytes.
std::uint64_t quoted_ccr_json_floor(std::uint64_t size);
// A missing cell.
std::uint64_t quoted_missing_json_len();

// Length rules of the JSON form's texts, which the bounds taken before a
// compaction is written follow too.
//
// A JSON string of `bytes` bytes at least, inside a quoted cell: its own
// bytes and its two quotes, doubled.
constexpr std::uint64_t quoted_string_floor(std::uint64_t bytes) { return bytes + 4; }
// The decimal digits of a count.
constexpr std::uint64_t decimal_len(std::uint64_t n) { return static_cast<std::uint64_t>(decimal_digit_count(n)); }
// The commas between `items` neighbouring items.
constexpr std::uint64_t separators(std::uint64_t items) { return items > 0 ? items - 1 : 0; }

}  // namespace nolvex::compression
