// Substring search for the scanners that look for a few short texts in much
// longer ones: the first and the last byte of the needle are tested at sixteen
// positions a step, and only where both agree are the bytes between compared,
// so a needle whose first byte is common (an "s", an "i") costs no more than a
// rare one.
#pragma once

#include <cstddef>
#include <string_view>

namespace nolvex::text {

// The offset of the first occurrence of `needle` in `haystack` at or after
// `from`, or npos; the empty needle occurs at `from` (when within the text).
[[nodiscard]] std::size_t find_bytes(std::string_view haystack, std::string_view needle,
                                     std::size_t from = 0);

[[nodiscard]] inline bool contains_bytes(std::string_view haystack, std::string_view needle) {
  return find_bytes(haystack, needle) != std::string_view::npos;
}

// How many times `byte` occurs in `text`: sixteen bytes a step, so sizing a
// table of lines costs little beside reading the text.
[[nodiscard]] std::size_t count_byte(std::string_view text, char byte);

}  // namespace nolvex::text
