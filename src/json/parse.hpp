// The generic parse: one JSON text into a Value, with the reader's exact error
// messages and positions. Nesting up to 127 levels is read; the 128th opening
// bracket fails. Only JSON white space may surround the value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace nolvex::json {

struct ReadError {
  std::string message;  // without the position
  std::size_t line = 1;
  std::size_t column = 0;

  // "<message> at line {} column {}".
  std::string text() const;
};

[[nodiscard]] std::expected<Value, ReadError> parse(std::string_view text);

// The same value, but its strings that have no escape and are too long to be
// held inside a value view their bytes in `text` instead of copying them
// (twice, for the strings inside objects): `text` must outlive the value and
// every copy made of it.
[[nodiscard]] std::expected<Value, ReadError> parse_viewing(std::string_view text);

// The compact text of an outermost array whose elements are all strings
// read without an escape ("[" then each string with its quotes, separated
// by commas, then "]"), written while the parse reads them, with where each
// string's closing quote lies in it and how long the strings are.
struct PlainStringsText {
  static constexpr std::size_t kMostShort = 32;
  std::string text;
  std::unique_ptr<std::uint32_t[]> ends;
  std::size_t count = 0;  // the strings; 0 when the text was not written
  // How many strings have each length up to kMostShort bytes (the index)...
  std::array<std::size_t, kMostShort + 1> short_lengths{};
  // ... and the lengths of the others, in order.
  std::vector<std::size_t> other_lengths;
};

// parse_viewing, which also fills `strings` when the outermost value is
// such an array of one string or more (and leaves it empty otherwise):
// writing it there spares a second pass over every element.
[[nodiscard]] std::expected<Value, ReadError> parse_viewing(std::string_view text, PlainStringsText& strings);

}  // namespace nolvex::json
