#include "support/decimal_digits.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <random>

namespace {

int printed_digits(std::uint64_t v) {
  char text[24];
  return static_cast<int>(std::to_chars(text, text + sizeof text, v).ptr - text);
}

// The count is guessed from the bit length and settled by one compare: the
// guess is off by one just below and at each power of ten, and at each power
// of two, so every one of those is checked with its neighbours, and random
// values of every bit length besides.
TEST(DecimalDigits, CountIsThePrintedLengthAtEveryEdge) {
  std::uint64_t power = 1;
  for (int digits = 1; digits <= 20; ++digits) {
    for (const std::uint64_t v : {power - 1, power, power + 1}) {
      EXPECT_EQ(nolvex::decimal_digit_count(v), printed_digits(v)) << v;
    }
    if (digits < 20) power *= 10;
  }
  for (int bit = 0; bit < 64; ++bit) {
    const std::uint64_t two = std::uint64_t{1} << bit;
    for (const std::uint64_t v : {two - 1, two, two + 1}) {
      EXPECT_EQ(nolvex::decimal_digit_count(v), printed_digits(v)) << v;
    }
  }
  std::mt19937_64 rng(7);
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t v = rng() >> (i % 64);
    ASSERT_EQ(nolvex::decimal_digit_count(v), printed_digits(v)) << v;
  }
  EXPECT_EQ(nolvex::decimal_digit_count(~std::uint64_t{0}), 20);
}

}  // namespace
