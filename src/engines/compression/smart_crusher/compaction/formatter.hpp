// Writes a compaction as the csv-schema text that replaces a compacted array:
// a header line with the row count and typed columns, then one comma-separated
// line per row; buckets add a discriminator line and a key line per table.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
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
  // format's text, or nothing once it is known to pass `max_len` bytes: a text
  // that fails the caller's length test need not be written to its end.
  virtual std::optional<std::string> format_within(const Compaction& compaction,
                                                   std::uint64_t max_len) const {
    std::string text = format(compaction);
    if (text.size() > max_len) return std::nullopt;
    return text;
  }
};

class CsvSchemaFormatter final : public CompactionFormatter {
 public:
  std::string_view name() const override;
  std::string format(const Compaction& compaction) const override;
  std::uint64_t formatted_len(const Compaction& compaction) const override;
  std::optional<std::string> format_within(const Compaction& compaction,
                                           std::uint64_t max_len) const override;
};

// Appends one table: the header line, then one line per row. Stops, and says
// false, as soon as `out` has passed `max_len` bytes.
bool format_table_csv(std::span<const Column> columns, const CellRows& rows, std::string& out,
                      std::uint64_t max_len = std::numeric_limits<std::uint64_t>::max());

// The shortest header line of a table of `rows` rows and `columns` columns
// whose names take `name_bytes` bytes together: each name as it is, with the
// shortest type name.
std::uint64_t table_header_floor(std::uint64_t rows, std::uint64_t columns, std::uint64_t name_bytes);

// A string as itself (quoted only when it holds a comma, a double quote, LF
// or CR), null as nothing, arrays and objects as quoted compact JSON.
std::string scalar_cell_text(const json::Value& value);

// The text between double quotes, its double quotes doubled.
std::string csv_quote(std::string_view text);

}  // namespace nolvex::compression
