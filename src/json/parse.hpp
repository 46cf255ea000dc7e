// The generic parse: one JSON text into a Value, with the reader's exact error
// messages and positions. Nesting up to 127 levels is read; the 128th opening
// bracket fails. Only JSON white space may surround the value.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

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

}  // namespace nolvex::json
