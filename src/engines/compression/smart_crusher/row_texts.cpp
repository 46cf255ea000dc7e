#include "engines/compression/smart_crusher/row_texts.hpp"

#include <utility>

#include "json/write.hpp"

namespace nolvex::compression {

RowTexts::RowTexts(std::span<const json::Value> rows) {
  // Offsets first: the text moves while it grows.
  // Sized exactly: arrays of many tiny rows would otherwise hold up to twice
  // what they need at the peak.
  std::size_t members = 0;
  for (const json::Value& row : rows) members += row.is_object() ? row.as_object().size() : 0;
  std::vector<std::pair<std::size_t, std::size_t>> row_spans, value_spans;
  row_spans.reserve(rows.size());
  value_spans.reserve(members);
  first_value_.reserve(rows.size() + 1);
  whole_.push_back('[');
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) whole_.push_back(',');
    const std::size_t start = whole_.size();
    first_value_.push_back(value_spans.size());
    const json::Value& row = rows[i];
    if (row.is_object() && !row.as_object().empty()) {
      // The compact writer's own layout of an object, one member at a time.
      char separator = '{';
      for (const auto& [key, value] : row.as_object()) {
        whole_.push_back(separator);
        separator = ',';
        json::write_string(key, whole_);
        whole_.push_back(':');
        const std::size_t at = whole_.size();
        json::write_compact(value, whole_);
        value_spans.emplace_back(at, whole_.size() - at);
      }
      whole_.push_back('}');
    } else {
      json::write_compact(row, whole_);
    }
    row_spans.emplace_back(start, whole_.size() - start);
  }
  whole_.push_back(']');
  first_value_.push_back(value_spans.size());

  const std::string_view text = whole_;
  rows_.reserve(row_spans.size());
  for (const auto& [at, len] : row_spans) rows_.push_back(text.substr(at, len));
  std::vector<std::pair<std::size_t, std::size_t>>().swap(row_spans);
  values_.reserve(value_spans.size());
  for (const auto& [at, len] : value_spans) values_.push_back(text.substr(at, len));
}

}  // namespace nolvex::compression
