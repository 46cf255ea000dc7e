/*
 * Turns a compaction into its JSON form in two ways. compaction_to_json builds a json::Value tree,
 * while write_compaction_json appends the same members straight to a string as compact text and
 * reuses a nested cell's ready-made JSON when it has one. A table gives its form name, schema,
 * kept row count, rows (as arrays of cells) and total. Buckets give a list of key, rows and
 * schema, plus the discriminator and total. Uncompacted rows pass through unchanged. The
 * quoted_*_floor functions are lower bounds on that text's length once its double quotes are
 * doubled, and they are built from the writer's own fixed member texts.
 */
#include "engines/compression/smart_crusher/compaction/json_form.hpp"

#include <string>
#include <utility>
#include <vector>

#include "json/write.hpp"

namespace nolvex::compression {
namespace {

// Copies the view's bytes into an owned std::string, so the value outlives the source.
json::Value text(std::string_view s) { return json::Value(std::string(s)); }

// A scalar is copied, a nested cell is rebuilt as a tree from its compaction (any cached JSON text
// is not used here), and a stored cell becomes a _ccr/_kind/_size object. A cell with none of the
// three becomes a default json::Value.
json::Value cell_to_json(const Cell& cell) {
  if (const json::Value* scalar = cell.value()) return *scalar;
  if (const NestedCell* nested = cell.nested()) return compaction_to_json(*nested->compaction);
  if (const CcrCell* ref = cell.stored()) {
    return json::Value(json::Object::from_members({
        {"_ccr", text(ref->key)},
        {"_kind", text(string_kind_name(ref->kind))},
        {"_size", json::Value(ref->size)},
    }));
  }
  return json::Value();
}

}  // namespace

// Each column becomes an object with name and type, plus nullable: true only for a nullable
// column, so a non-nullable column has no nullable member at all.
json::Value schema_to_json(std::span<const Column> columns) {
  json::Array out;
  out.reserve(columns.size());
  for (const Column& column : columns) {
    std::vector<json::Member> members{{"name", text(column.name)}, {"type", text(column.type)}};
    if (column.nullable) members.emplace_back("nullable", json::Value(true));
    out.emplace_back(json::Object::from_members(std::move(members)));
  }
  return json::Value(std::move(out));
}

// One JSON array per row, holding its cells in column order; both levels reserve their final size
// first.
json::Array format_compacted_cells(const CellRows& rows) {
  json::Array out;
  out.reserve(rows.size());
  for (const CellRow row : rows) {
    json::Array values;
    values.reserve(row.size());
    for (const Cell& cell : row) values.push_back(cell_to_json(cell));
    out.emplace_back(std::move(values));
  }
  return out;
}

json::Value compaction_to_json(const Compaction& compaction) {
  if (const auto* table = std::get_if<Table>(&compaction.form)) {
    // _kept counts the rows held here, while _total comes from the table itself, so the two can
    // differ.
    return json::Value(json::Object::from_members({
        {"_compaction", text(compaction.form_name())},
        {"_schema", schema_to_json(table->columns)},
        {"_kept", json::Value(static_cast<std::uint64_t>(table->rows.size()))},
        {"_total", json::Value(table->total)},
        {"_rows", json::Value(format_compacted_cells(table->rows))},
    }));
  }
  if (const auto* buckets = std::get_if<Buckets>(&compaction.form)) {
    json::Array list;
    list.reserve(buckets->buckets.size());
    for (const Bucket& bucket : buckets->buckets) {
      list.emplace_back(json::Object::from_members({
          {"_key", bucket.key},
          {"_schema", schema_to_json(bucket.columns)},
          {"_rows", json::Value(format_compacted_cells(bucket.rows))},
      }));
    }
    return json::Value(json::Object::from_members({
        {"_compaction", text(compaction.form_name())},
        {"_discriminator", text(buckets->discriminator)},
        {"_total", json::Value(buckets->total)},
        {"_buckets", json::Value(std::move(list))},
    }));
  }
  // Uncompacted rows are already JSON values and are returned as they are.
  return std::get<Uncompacted>(compaction.form).rows;
}

namespace {

// The fixed texts of the JSON form, shared by the writer and by the bounds
// that let a table give up before its nested compactions are written.
constexpr std::string_view kCompactionOpen = "{\"_compaction\":";
// Each member text starts with its comma because it always follows an earlier member; only the
// opening texts carry a brace.
constexpr std::string_view kKeptMember = ",\"_kept\":";
constexpr std::string_view kRowsMember = ",\"_rows\":";
constexpr std::string_view kSchemaMember = ",\"_schema\":";
constexpr std::string_view kTotalMember = ",\"_total\":";
constexpr std::string_view kBucketsOpen = "{\"_buckets\":[";
constexpr std::string_view kBucketsCompaction = "],\"_compaction\":";
constexpr std::string_view kDiscriminatorMember = ",\"_discriminator\":";
constexpr std::string_view kKeyOpen = "{\"_key\":";
constexpr std::string_view kNameOpen = "{\"name\":";
constexpr std::string_view kNullableMember = ",\"nullable\":true";
constexpr std::string_view kTypeMember = ",\"type\":";
constexpr std::string_view kCcrOpen = "{\"_ccr\":";
constexpr std::string_view kKindMember = ",\"_kind\":";
constexpr std::string_view kSizeMember = ",\"_size\":";
constexpr std::string_view kMissingCell = "null";

// Members are written in byte order of their keys, as the JSON form's objects
// store them.
void write_schema(std::span<const Column> columns, std::string& out) {
  // With keys in byte order, the optional nullable member falls between name and type.
  out.push_back('[');
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) out.push_back(',');
    out.append(kNameOpen);
    json::write_string(columns[c].name, out);
    if (columns[c].nullable) out.append(kNullableMember);
    out.append(kTypeMember);
    json::write_string(columns[c].type, out);
    out.push_back('}');
  }
  out.push_back(']');
}

void write_cell(const Cell& cell, std::string& out) {
  if (const json::Value* scalar = cell.value()) {
    json::write_compact(*scalar, out);
  } else if (const NestedCell* nested = cell.nested()) {
    // An empty json string means no text was made ahead, so the compaction is written here,
    // recursing through any deeper nested cells.
    if (nested->json.empty()) {
      write_compaction_json(*nested->compaction, out);
    } else {
      out.append(nested->json);
    }
  } else if (const CcrCell* ref = cell.stored()) {
    out.append(kCcrOpen);
    json::write_string(ref->key, out);
    out.append(kKindMember);
    json::write_string(string_kind_name(ref->kind), out);
    out.append(kSizeMember);
    json::write_compact(json::Value(ref->size), out);
    out.push_back('}');
  } else {
    // A cell with no content still takes a place, so each row array keeps one element per column.
    out.append(kMissingCell);
  }
}

void write_rows(const CellRows& rows, std::string& out) {
  out.push_back('[');
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out.push_back(',');
    out.push_back('[');
    const CellRow row = rows[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) out.push_back(',');
      write_cell(row[c], out);
    }
    out.push_back(']');
  }
  out.push_back(']');
}

// Counts go through json::Value, so their digits match what the compact writer gives for any
// number.
void write_count(std::uint64_t n, std::string& out) { json::write_compact(json::Value(n), out); }

// Counts each double quote twice and excludes the enclosing quotes. For example, kNameOpen is 8
// bytes holding 2 double quotes, so its length is 10.
constexpr std::uint64_t quoted_len(std::string_view text) {
  std::uint64_t len = text.size();
  for (const char c : text) len += c == '"' ? 1 : 0;
  return len;
}

}  // namespace

// This is a floor. Every cell counts as empty, names and types count as empty strings with their
// bytes added once through text_bytes, no nullable member is counted, and _total is taken to be as
// short as the row count.
std::uint64_t quoted_table_json_floor(std::uint64_t rows, std::uint64_t columns, std::uint64_t text_bytes) {
  // Each column entry: its name and type as strings inside the fixed members.
  constexpr std::uint64_t kEntry = quoted_len(kNameOpen) + quoted_string_floor(0) + quoted_len(kTypeMember) +
                                   quoted_string_floor(0) + 1;
  const std::uint64_t schema = 2 + columns * kEntry + separators(columns) + text_bytes;
  // The outer brackets, two brackets per row, commas between rows, and within each row the commas
  // between its columns.
  const std::uint64_t cells_frame = 2 + rows * 2 + separators(rows) + rows * separators(columns);
  return quoted_len(kCompactionOpen) + quoted_string_floor(kTableFormName.size()) + quoted_len(kKeptMember) +
         decimal_len(rows) + quoted_len(kRowsMember) + cells_frame + quoted_len(kSchemaMember) + schema +
         quoted_len(kTotalMember) + decimal_len(rows) + 1;
}

// However the rows are spread over buckets, each still needs its two brackets, hence rows * 2. The
// least is one bucket with an empty string key, empty rows and an empty schema. The leading ] of
// kBucketsCompaction closes the list.
std::uint64_t quoted_buckets_json_floor(std::uint64_t rows) {
  // At least one bucket, with its key, rows and schema at their shortest.
  constexpr std::uint64_t kBucket = quoted_len(kKeyOpen) + quoted_string_floor(0) + quoted_len(kRowsMember) + 2 +
                                    quoted_len(kSchemaMember) + 2 + 1;
  return quoted_len(kBucketsOpen) + kBucket + rows * 2 + quoted_len(kBucketsCompaction) +
         quoted_string_floor(kBucketsFormName.size()) + quoted_len(kDiscriminatorMember) + quoted_string_floor(0) +
         quoted_len(kTotalMember) + decimal_len(rows) + 1;
}

// The key and kind are counted as empty strings; only the size's digits are known ahead.
std::uint64_t quoted_ccr_json_floor(std::uint64_t size) {
  return quoted_len(kCcrOpen) + quoted_string_floor(0) + quoted_len(kKindMember) + quoted_string_floor(0) +
         quoted_len(kSizeMember) + decimal_len(size) + 1;
}

// The text has no double quotes, so its length is its plain 4 bytes.
std::uint64_t quoted_missing_json_len() { return quoted_len(kMissingCell); }

// Appends to `out` without clearing it. Members go in byte order of their keys: _compaction,
// _kept, _rows, _schema, _total for a table, and _buckets first for buckets.
void write_compaction_json(const Compaction& compaction, std::string& out) {
  if (const auto* table = std::get_if<Table>(&compaction.form)) {
    out.append(kCompactionOpen);
    json::write_string(compaction.form_name(), out);
    out.append(kKeptMember);
    write_count(table->rows.size(), out);
    out.append(kRowsMember);
    write_rows(table->rows, out);
    out.append(kSchemaMember);
    write_schema(table->columns, out);
    out.append(kTotalMember);
    write_count(table->total, out);
    out.push_back('}');
    return;
  }
  if (const auto* buckets = std::get_if<Buckets>(&compaction.form)) {
    out.append(kBucketsOpen);
    for (std::size_t b = 0; b < buckets->buckets.size(); ++b) {
      const Bucket& bucket = buckets->buckets[b];
      // Commas go only between buckets; the list's closing bracket comes from kBucketsCompaction.
      if (b > 0) out.push_back(',');
      out.append(kKeyOpen);
      json::write_compact(bucket.key, out);
      out.append(kRowsMember);
      write_rows(bucket.rows, out);
      out.append(kSchemaMember);
      write_schema(bucket.columns, out);
      out.push_back('}');
    }
    out.append(kBucketsCompaction);
    json::write_string(compaction.form_name(), out);
    out.append(kDiscriminatorMember);
    json::write_string(buckets->discriminator, out);
    out.append(kTotalMember);
    write_count(buckets->total, out);
    out.push_back('}');
    return;
  }
  // Uncompacted rows are written as compact JSON with nothing around them.
  json::write_compact(std::get<Uncompacted>(compaction.form).rows, out);
}

}  // namespace nolvex::compression
