#include "engines/compression/smart_crusher/compaction/json_form.hpp"

#include <string>
#include <utility>
#include <vector>

#include "json/write.hpp"

namespace nolvex::compression {
namespace {

json::Value text(std::string_view s) { return json::Value(std::string(s)); }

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
  return std::get<Uncompacted>(compaction.form).rows;
}

namespace {

// Members are written in byte order of their keys, as the JSON form's objects
// store them.
void write_schema(std::span<const Column> columns, std::string& out) {
  out.push_back('[');
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) out.push_back(',');
    out.append("{\"name\":");
    json::write_string(columns[c].name, out);
    if (columns[c].nullable) out.append(",\"nullable\":true");
    out.append(",\"type\":");
    json::write_string(columns[c].type, out);
    out.push_back('}');
  }
  out.push_back(']');
}

void write_cell(const Cell& cell, std::string& out) {
  if (const json::Value* scalar = cell.value()) {
    json::write_compact(*scalar, out);
  } else if (const NestedCell* nested = cell.nested()) {
    if (nested->json.empty()) {
      write_compaction_json(*nested->compaction, out);
    } else {
      out.append(nested->json);
    }
  } else if (const CcrCell* ref = cell.stored()) {
    out.append("{\"_ccr\":");
    json::write_string(ref->key, out);
    out.append(",\"_kind\":");
    json::write_string(string_kind_name(ref->kind), out);
    out.append(",\"_size\":");
    json::write_compact(json::Value(ref->size), out);
    out.push_back('}');
  } else {
    out.append("null");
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

void write_count(std::uint64_t n, std::string& out) { json::write_compact(json::Value(n), out); }

}  // namespace

void write_compaction_json(const Compaction& compaction, std::string& out) {
  if (const auto* table = std::get_if<Table>(&compaction.form)) {
    out.append("{\"_compaction\":");
    json::write_string(compaction.form_name(), out);
    out.append(",\"_kept\":");
    write_count(table->rows.size(), out);
    out.append(",\"_rows\":");
    write_rows(table->rows, out);
    out.append(",\"_schema\":");
    write_schema(table->columns, out);
    out.append(",\"_total\":");
    write_count(table->total, out);
    out.push_back('}');
    return;
  }
  if (const auto* buckets = std::get_if<Buckets>(&compaction.form)) {
    out.append("{\"_buckets\":[");
    for (std::size_t b = 0; b < buckets->buckets.size(); ++b) {
      const Bucket& bucket = buckets->buckets[b];
      if (b > 0) out.push_back(',');
      out.append("{\"_key\":");
      json::write_compact(bucket.key, out);
      out.append(",\"_rows\":");
      write_rows(bucket.rows, out);
      out.append(",\"_schema\":");
      write_schema(bucket.columns, out);
      out.push_back('}');
    }
    out.append("],\"_compaction\":");
    json::write_string(compaction.form_name(), out);
    out.append(",\"_discriminator\":");
    json::write_string(buckets->discriminator, out);
    out.append(",\"_total\":");
    write_count(buckets->total, out);
    out.push_back('}');
    return;
  }
  json::write_compact(std::get<Uncompacted>(compaction.form).rows, out);
}

}  // namespace nolvex::compression
