#include "engines/compression/smart_crusher/compaction/json_form.hpp"

#include <string>
#include <utility>
#include <vector>

namespace nolvex::compression {
namespace {

json::Value text(std::string_view s) { return json::Value(std::string(s)); }

json::Value cell_to_json(const Cell& cell) {
  if (const auto* scalar = std::get_if<json::Value>(&cell)) return *scalar;
  if (const auto* nested = std::get_if<NestedCell>(&cell)) return compaction_to_json(*nested->compaction);
  if (const auto* ref = std::get_if<CcrCell>(&cell)) {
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

json::Array format_compacted_cells(std::span<const CellRow> rows) {
  json::Array out;
  out.reserve(rows.size());
  for (const CellRow& row : rows) {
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

}  // namespace nolvex::compression
