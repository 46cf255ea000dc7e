// The string-array crusher: keeps the first and last texts, texts that
// mention an error word, texts of unusual length and a few evenly spaced
// ones, skipping repeats of texts already kept.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/compression/smart_crusher/config.hpp"
#include "json/value.hpp"

namespace nolvex::compression {

struct StringCrush {
  std::vector<std::string_view> texts;  // the kept texts, in input order, where they were given
  std::vector<std::size_t> positions;   // of the kept texts
  std::string label;
  std::size_t first_dropped = 0;  // the lowest index left out; the count when none was
};

// The compact JSON of an array of texts ("[...]"), written once for the
// pager that stands for the texts left out. While no text needed an escape,
// each text lies in it as it is between its quotes, and the crusher reads it
// whole rather than text by text.
class StringArrayText {
 public:
  explicit StringArrayText(std::span<const std::string_view> texts);
  // The same for elements that are all strings, whose texts it also puts
  // into `texts` (of the same size) in the same pass. When the parse marked
  // every one plain, none is looked at for escapes.
  StringArrayText(std::span<const json::Value> strings, std::span<std::string_view> texts);

  std::string_view whole() const { return text_; }
  // Whether every text is written as it is: text i then starts right after
  // the quote that follows "[" and each text before it with its quotes and comma.
  bool plain() const { return plain_; }
  // The text, given up (for the store to keep): whole() is empty after.
  std::string release() { return std::move(text_); }

 private:
  std::string text_;
  bool plain_ = true;
};

// `texts` are read in place, and the kept ones point where they lie.
// `written`, when given, is their StringArrayText.
StringCrush crush_string_array(std::span<const std::string_view> texts, const CrushConfig& config,
                               const StringArrayText* written = nullptr);

}  // namespace nolvex::compression
