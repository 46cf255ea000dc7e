// The shortest decimal that reads back as a given double: the digits the
// compact writer lays out. Of several shortest decimals the one nearest the
// double is taken, and of two as near the one with an even last digit, as
// std::to_chars does; but without its general formatting, in a few
// multiplications by a table of powers of ten.
#pragma once

#include <bit>
#include <cstdint>

namespace nolvex::json {

struct ShortestDecimal {
  std::uint64_t digits = 0;  // no trailing zero; 0 only for a zero
  int exponent = 0;          // the value is digits x 10^exponent
};

// `value` is finite; the sign is the caller's.
ShortestDecimal shortest_decimal(double value);

namespace shortest_detail {

// The double's own layout.
constexpr int kPrecision = 53;  // significand bits, the hidden one included
constexpr int kMinExponent = -1074;  // of the least subnormal's unit
constexpr std::uint64_t kHidden = std::uint64_t{1} << (kPrecision - 1);
constexpr std::uint64_t kFractionMask = kHidden - 1;

struct Power {
  std::uint64_t g1, g0;
};
// g = g1 2^63 + g0 approximates 10^e from above with 126 bits; the exponent of
// the first entry is kMinPower.
constexpr int kMinPower = -292;
inline constexpr Power kPowers[] = {
#include "json/float_powers.inc"
};

// floor(e log10 2), floor(e log10 (3/4 2^e)) and floor(e log2 10), exact over
// the exponents a double has.
inline int floor_log10_pow2(int e) { return static_cast<int>((std::int64_t{e} * 661971961083) >> 41); }
inline int floor_log10_three_quarters_pow2(int e) {
  return static_cast<int>((std::int64_t{e} * 661971961083 - 274743187321) >> 41);
}
inline int floor_log2_pow10(int e) { return static_cast<int>((std::int64_t{e} * 913124641741) >> 38); }

}  // namespace shortest_detail

// Whether shortest_decimal(value) is digits x 10^exponent, for `value`, a
// positive double, read as the nearest to that decimal (`digits` > 0 with no
// trailing zero): a literal that proves to be its own shortest form saves the
// search. False also when the few multiplications cannot tell. Inline: the
// one-pass reader asks it of most long literals.
//
// The search works at the scale 10^k set by the double's exponent, where
// the rounding interval is 1 to 10 units wide: of the decimals inside it, a
// multiple of ten when there is one (at most one fits), else the one
// nearest the double. A literal inside the interval (it reads as the
// double) at a coarser scale is that multiple of ten. At the scale itself
// it is the search's decimal when it is the nearest and neither multiple
// of ten beside it lies inside; x = value / 10^k, taken from the search's
// own table to 64 bits past the point, tells both with room to spare, and
// anything near a bound is left to the search. Powers of two (an uneven
// interval) and subnormals are always left to it.
inline bool literal_is_shortest(double value, std::uint64_t digits, int exponent) {
  using namespace shortest_detail;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t fraction = bits & kFractionMask;
  const int biased = static_cast<int>((bits >> (kPrecision - 1)) & 0x7FF);
  if (biased == 0 || fraction == 0) return false;
  const int q = biased + kMinExponent - 1;
  const int k = floor_log10_pow2(q);
  if (exponent != k) return exponent > k;
  const std::uint64_t last = digits % 10;
  if (last == 0) return false;
  using U128 = unsigned __int128;
  const int h = q + floor_log2_pow10(-k) + 2;  // 2 to 5
  const std::uint64_t c = (kHidden | fraction) << h;  // below 2^58
  const Power& g = kPowers[-k - kMinPower];
  // x in units of 2^-64: c g / 2^63.
  const U128 x = c * U128{g.g1} + ((c * U128{g.g0}) >> 63);
  const auto whole = static_cast<std::uint64_t>(x >> 64);
  const auto part = static_cast<std::uint64_t>(x);
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  constexpr std::uint64_t kRoom = std::uint64_t{1} << 32;  // far beyond the products' error
  // The nearest integer, away from a tie.
  if (whole + (part >> 63) != digits || part - (kHalf - kRoom) <= 2 * kRoom) return false;
  // In units of 2^-60 from here: x - digits, the interval's half width
  // 2^(q-1) / 10^k (under 5 units), and x's distance to both multiples of ten.
  constexpr int kUnit = 60;
  const std::int64_t offset = static_cast<std::int64_t>(part) >> (64 - kUnit);
  const std::uint64_t half = g.g1 >> (5 - h);
  const std::uint64_t below = (last << kUnit) + static_cast<std::uint64_t>(offset);
  const std::uint64_t above = ((10 - last) << kUnit) - static_cast<std::uint64_t>(offset);
  constexpr std::uint64_t kUnitRoom = std::uint64_t{1} << 28;
  return below > half + kUnitRoom && above > half + kUnitRoom;
}

}  // namespace nolvex::json
