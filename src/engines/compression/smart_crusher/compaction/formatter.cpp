#include "engines/compression/smart_crusher/compaction/formatter.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "engines/compression/smart_crusher/compaction/json_form.hpp"
#include "json/write.hpp"

namespace nolvex::compression {
namespace {

constexpr std::string_view kFormatterName = "csv-schema";
constexpr std::string_view kBucketsLine = "__buckets:";
constexpr std::string_view kKeyLine = "__key:";

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// The high bit of every byte of `word` equal to `byte` (and of no other).
constexpr std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte) {
  const std::uint64_t v = word ^ (kOnes * byte);
  return (v - kOnes) & ~v & kHighs;
}

bool is_cell_special(char c) { return c == ',' || c == '"' || c == '\n' || c == '\r'; }

// Every string cell is scanned, most to find nothing: eight bytes at a time.
bool needs_cell_quotes(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if ((bytes_equal(w, ',') | bytes_equal(w, '"') | bytes_equal(w, '\n') | bytes_equal(w, '\r')) != 0) {
      return true;
    }
  }
  for (; i < text.size(); ++i) {
    if (is_cell_special(text[i])) return true;
  }
  return false;
}

// Header names are written as they are unless a character would break the
// header apart (a separator, a brace, the nullable mark, a quote, a line end).
bool needs_name_quotes(std::string_view name) {
  return name.find_first_of(",:{}?\"\n\r") != std::string_view::npos;
}

void append_quoted(std::string_view text, std::string& out) {
  out.push_back('"');
  for (std::size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"')) {
    out.append(text.substr(0, quote + 1));
    out.push_back('"');
    text.remove_prefix(quote + 1);
  }
  out.append(text);
  out.push_back('"');
}

void append_name(std::string_view name, std::string& out) {
  if (needs_name_quotes(name)) {
    append_quoted(name, out);
  } else {
    out.append(name);
  }
}

void append_decimal(std::uint64_t n, std::string& out) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, end);
}

void append_scalar(const json::Value& value, std::string& out) {
  switch (value.kind()) {
    case json::Kind::Null: return;
    case json::Kind::String: {
      const std::string_view s = value.as_string();
      if (needs_cell_quotes(s)) {
        append_quoted(s, out);
      } else {
        out.append(s);
      }
      return;
    }
    case json::Kind::Array:
    case json::Kind::Object: append_quoted(json::write_compact(value), out); return;
    default: json::write_compact(value, out); return;
  }
}

void append_cell(const Cell& cell, std::string& out) {
  if (const json::Value* scalar = cell.value()) {
    append_scalar(*scalar, out);
  } else if (const NestedCell* nested = cell.nested()) {
    if (!nested->json.empty()) {
      append_quoted(nested->json, out);
    } else {
      std::string json;
      write_compaction_json(*nested->compaction, json);
      append_quoted(json, out);
    }
  } else if (const CcrCell* ref = cell.stored()) {
    // The marker is left unquoted: readers find it by its brackets.
    out.append(ccr_marker(ref->key, ref->kind, ref->size));
  }
}

// The values of a row are scattered over the parsed input: asking for a
// later row's values while this one is written hides most of the wait.
constexpr std::size_t kPrefetchRows = 4;

void prefetch(const void* p) {
  if (p != nullptr) __builtin_prefetch(p);
}

}  // namespace

bool format_table_csv(std::span<const Column> columns, const CellRows& rows, std::string& out,
                      std::uint64_t max_len) {
  out.push_back('[');
  append_decimal(rows.size(), out);
  out.append("]{");
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) out.push_back(',');
    append_name(columns[c].name, out);
    out.push_back(':');
    out.append(columns[c].type);
    if (columns[c].nullable) out.push_back('?');
  }
  out.append("}\n");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r + kPrefetchRows < rows.size()) {
      for (const Cell& cell : rows[r + kPrefetchRows]) prefetch(cell.value());
    }
    const CellRow row = rows[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) out.push_back(',');
      append_cell(row[c], out);
    }
    out.push_back('\n');
    if (out.size() > max_len) return false;
  }
  return out.size() <= max_len;
}

std::string scalar_cell_text(const json::Value& value) {
  std::string out;
  append_scalar(value, out);
  return out;
}

std::string csv_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted(text, out);
  return out;
}

std::string_view CsvSchemaFormatter::name() const { return kFormatterName; }

std::string CsvSchemaFormatter::format(const Compaction& compaction) const {
  return *format_within(compaction, std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::string> CsvSchemaFormatter::format_within(const Compaction& compaction,
                                                             std::uint64_t max_len) const {
  std::string out;
  // Written at its length or a little over, the text grows once at most
  // instead of doubling its way there.
  if (compaction.text_floor > 0) out.reserve(std::min(compaction.text_floor + compaction.text_floor / 16, max_len));
  if (const auto* table = std::get_if<Table>(&compaction.form)) {
    if (!format_table_csv(table->columns, table->rows, out, max_len)) return std::nullopt;
  } else if (const auto* buckets = std::get_if<Buckets>(&compaction.form)) {
    out.append(kBucketsLine);
    append_name(buckets->discriminator, out);
    out.push_back('\n');
    for (const Bucket& bucket : buckets->buckets) {
      out.append(kKeyLine);
      append_scalar(bucket.key, out);
      out.push_back('\n');
      if (!format_table_csv(bucket.columns, bucket.rows, out, max_len)) return std::nullopt;
    }
  } else {
    json::write_compact(std::get<Uncompacted>(compaction.form).rows, out);
  }
  if (out.size() > max_len) return std::nullopt;
  return out;
}

std::uint64_t CsvSchemaFormatter::formatted_len(const Compaction& compaction) const {
  return format(compaction).size();
}

}  // namespace nolvex::compression
