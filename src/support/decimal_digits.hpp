// The count of a number's decimal digits, which the JSON writers and the
// compaction's text bounds take before (or instead of) writing them.
#pragma once

#include <bit>
#include <cstdint>

namespace nolvex {

namespace detail {
// 10^t at place t, where a value of t or t + 1 digits is told apart (0 at
// place 0: no value has fewer than one).
inline constexpr std::uint64_t kDecimalFloors[] = {0, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                                                   100000000, 1000000000, 10000000000, 100000000000,
                                                   1000000000000, 10000000000000, 100000000000000,
                                                   1000000000000000, 10000000000000000, 100000000000000000,
                                                   1000000000000000000, 10000000000000000000U};
}  // namespace detail

// The number of decimal digits of v (one for zero): the bit length gives it
// within one, and one compare settles it, where dividing by ten costs a
// multiply per digit.
constexpr int decimal_digit_count(std::uint64_t v) noexcept {
  const int t = (64 - std::countl_zero(v | 1)) * 1233 >> 12;
  return t + (v >= detail::kDecimalFloors[t] ? 1 : 0);
}

static_assert(decimal_digit_count(0) == 1 && decimal_digit_count(9) == 1 && decimal_digit_count(10) == 2);
static_assert(decimal_digit_count(99999) == 5 && decimal_digit_count(100000) == 6);
static_assert(decimal_digit_count(9999999999999999999U) == 19 && decimal_digit_count(~std::uint64_t{0}) == 20);

}  // namespace nolvex
