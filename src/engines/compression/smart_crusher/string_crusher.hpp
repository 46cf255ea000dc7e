// The string-array crusher: keeps the first and last texts, texts that
// mention an error word, texts of unusual length and a few evenly spaced
// ones, skipping repeats of texts already kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/compression/smart_crusher/config.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"

namespace nolvex::compression {

struct StringCrush {
  std::vector<std::string_view> texts;  // the kept texts, in input order, where they were given
  std::vector<std::size_t> positions;   // of the kept texts
  std::string label;
  std::size_t first_dropped = 0;  // the lowest index left out; the count when none was
};

// How many texts have each length (the index), and their sum: what the
// length outliers of texts with as many characters as bytes are found from.
struct LengthCounts {
  std::vector<std::size_t> by_length;
  std::size_t sum = 0;
};

// The compact JSON of an array of texts ("[...]"), written once for the
// pager that stands for the texts left out. While no text needed an escape,
// each text lies in it as it is between its quotes, and the crusher reads it
// whole rather than text by text.
class StringArrayText {
 public:
  explicit StringArrayText(std::span<const std::string_view> texts);
  // The same for elements that are all strings. When the parse marked every
  // one plain, none is looked at for escapes, and the pass that writes them
  // also counts their lengths, keeps their ends and tells whether their
  // bytes are all ASCII.
  explicit StringArrayText(std::span<const json::Value> strings);
  // The same, given `source_bytes`, the length of the JSON text the strings
  // were parsed from as their array (0 when not known). Their text is no
  // longer, as decoding and leaving out white space only shorten it: it is
  // written into that much room without measuring the texts first.
  StringArrayText(std::span<const json::Value> strings, std::size_t source_bytes);
  // The same text as the parse wrote it (a written PlainStringsText), taken over.
  explicit StringArrayText(json::PlainStringsText&& written);

  std::string_view whole() const { return text_; }
  // Whether every text is written as it is: text i then starts right after
  // the quote that follows "[" and each text before it with its quotes and
  // comma, and no text holds a quote.
  bool plain() const { return plain_; }
  // Whether every text is written as it is and holds only ASCII, so has as
  // many characters as bytes.
  bool one_byte_each() const { return one_byte_each_; }
  // The texts' lengths when the writing counted them; null otherwise.
  const LengthCounts* counts() const { return counts_.by_length.empty() ? nullptr : &counts_; }
  // Where each text ends in whole() when the writing kept it; empty otherwise.
  std::span<const std::uint32_t> ends() const { return {ends_.get(), ends_ ? counted_texts_ : 0}; }
  // The text, given up (for the store to keep): whole() is empty after.
  std::string release() { return std::move(text_); }

 private:
  // For strings whose text is at most `most_bytes` long; false, with
  // nothing set, where one is not marked plain.
  bool write_plain(std::span<const json::Value> strings, std::size_t most_bytes);

  std::string text_;
  bool plain_ = true;
  bool one_byte_each_ = false;
  LengthCounts counts_;
  // Left unset until written: long arrays would pay for setting it twice.
  std::unique_ptr<std::uint32_t[]> ends_;
  std::size_t counted_texts_ = 0;
};

// `texts` are read in place, and the kept ones point where they lie.
// `written`, when given, is their StringArrayText.
StringCrush crush_string_array(std::span<const std::string_view> texts, const CrushConfig& config,
                               const StringArrayText* written = nullptr);
// The same for elements that are all strings, `written` their
// StringArrayText: the kept texts point into the elements.
StringCrush crush_string_array(std::span<const json::Value> strings, const CrushConfig& config,
                               const StringArrayText& written);

}  // namespace nolvex::compression
