// The compact JSON of an array's rows, written once into the whole array's
// own text ("[row,row,...]"): each row's text and each object member's value
// text are slices of it, so the error scan, the statistics, the anchors and
// the pager share one write instead of writing the same rows again.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace nolvex::compression {

class RowTexts {
 public:
  explicit RowTexts(std::span<const json::Value> rows);
  // The slices point into the object itself.
  RowTexts(const RowTexts&) = delete;
  RowTexts& operator=(const RowTexts&) = delete;

  // The rows as one compact JSON array text.
  std::string_view whole() const { return {text_.get(), length_}; }
  std::size_t size() const { return rows_.size(); }
  // Row i's compact JSON, one text per row.
  std::span<const std::string_view> rows() const { return rows_; }
  // The compact JSON of each member value of row i, in member order; none
  // for rows that are not objects.
  std::span<const std::string_view> member_values(std::size_t row) const {
    return std::span<const std::string_view>(values_.get() + first_value_[row],
                                             first_value_[row + 1] - first_value_[row]);
  }

 private:
  // Room for `bytes` more at the end of the text, moving the slices with it.
  char* room(std::size_t bytes);
  // The same room asked for by a nested value's write as it goes.
  class Growth;

  std::unique_ptr<char[]> text_;
  std::size_t length_ = 0;
  std::size_t capacity_ = 0;
  std::vector<std::string_view> rows_;
  // Every member's, in room for exactly that many, made as the write goes (a
  // new[] of them would first clear each); values_size_ of them are made
  // (read when the text grows, to move them with it).
  struct FreeSlices {
    void operator()(std::string_view* slices) const noexcept { ::operator delete(slices); }
  };
  std::unique_ptr<std::string_view[], FreeSlices> values_;
  std::size_t values_size_ = 0;
  std::vector<std::size_t> first_value_;
};

}  // namespace nolvex::compression
