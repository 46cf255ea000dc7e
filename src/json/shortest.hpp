// The shortest decimal that reads back as a given double: the digits the
// compact writer lays out. Of several shortest decimals the one nearest the
// double is taken, and of two as near the one with an even last digit, as
// std::to_chars does; but without its general formatting, in a few
// multiplications by a table of powers of ten.
#pragma once

#include <cstdint>

namespace nolvex::json {

struct ShortestDecimal {
  std::uint64_t digits = 0;  // no trailing zero; 0 only for a zero
  int exponent = 0;          // the value is digits x 10^exponent
};

// `value` is finite; the sign is the caller's.
ShortestDecimal shortest_decimal(double value);

// Whether shortest_decimal(value) is digits x 10^exponent, for `value`, a
// positive double, read as the nearest to that decimal (`digits` > 0 with no
// trailing zero): a literal that proves to be its own shortest form saves the
// search. False also when the few multiplications cannot tell.
bool literal_is_shortest(double value, std::uint64_t digits, int exponent);

}  // namespace nolvex::json
