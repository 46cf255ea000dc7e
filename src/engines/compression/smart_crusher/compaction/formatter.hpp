// Writes a compaction as the csv-schema text that replaces a compacted array:
// a header line with the row count and typed columns, then one comma-separated
// line per row; buckets add a discriminator line and a key line per table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engines/compression/smart_crusher/compaction/compactor.hpp"

namespace nolvex::compression {

// How compactions become text. Implementations hold no state and are shared.
class CompactionFormatter {
 public:
  virtual ~CompactionFormatter() = default;
  virtual std::string_view name() const = 0;
  virtual std::string format(const Compaction& compaction) const = 0;
  // Byte length of format's text (built, measured and dropped).
  virtual std::uint64_t formatted_len(const Compaction& compaction) const = 0;
};

class CsvSchemaFormatter final : public CompactionFormatter {
 public:
  std::string_view name() const override;
  std::string format(const Compaction& compaction) const override;
  std::uint64_t formatted_len(const Compaction& compaction) const override;
};

// Appends one table: the header line, then one line per row.
void format_table_csv(std::span<const Column> columns, std::span<const CellRow> rows, std::string& out);

// A string as itself (quoted only when it holds a comma, a double quote, LF
// or CR), null as nothing, arrays and objects as quoted compact JSON.
std::string scalar_cell_text(const json::Value& value);

// The text between double quotes, its double quotes doubled.
std::string csv_quote(std::string_view text);

}  // namespace nolvex::compression
