// The JSON form of a compaction: how a table or buckets held in a cell is
// written inside the csv-schema text (as compact JSON), with its schema and
// one array of values per row.
#pragma once

#include <span>
#include <string>

#include "engines/compression/smart_crusher/compaction/compactor.hpp"
#include "json/value.hpp"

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

}  // namespace nolvex::compression
