#include "json/shortest.hpp"

#include <bit>
#include <cstddef>

namespace nolvex::json {

namespace {

// The double's own layout.
constexpr int kPrecision = 53;  // significand bits, the hidden one included
constexpr int kMinExponent = -1074;  // of the least subnormal's unit
constexpr std::uint64_t kHidden = std::uint64_t{1} << (kPrecision - 1);
constexpr std::uint64_t kFractionMask = kHidden - 1;
// Below this a subnormal significand is scaled by ten, so that the
// interval's ends stay apart at the precision used.
constexpr std::uint64_t kTinySignificand = 3;

struct Power {
  std::uint64_t g1, g0;
};
// g = g1 2^63 + g0 approximates 10^e from above with 126 bits; the exponent of
// the first entry is kMinPower.
constexpr int kMinPower = -292;
constexpr Power kPowers[] = {
#include "json/float_powers.inc"
};

// floor(e log10 2), floor(e log10 (3/4 2^e)) and floor(e log2 10), exact over
// the exponents a double has.
int floor_log10_pow2(int e) { return static_cast<int>((std::int64_t{e} * 661971961083) >> 41); }
int floor_log10_three_quarters_pow2(int e) {
  return static_cast<int>((std::int64_t{e} * 661971961083 - 274743187321) >> 41);
}
int floor_log2_pow10(int e) { return static_cast<int>((std::int64_t{e} * 913124641741) >> 38); }

std::uint64_t multiply_high(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(a) * b) >> 64);
}

// cp g / 2^127 rounded to odd: the ends of the rounding interval scaled by
// the power, exact enough to tell on which side of a decimal they lie.
std::uint64_t round_to_odd(const Power& g, std::uint64_t cp) {
  constexpr std::uint64_t kLow63 = (std::uint64_t{1} << 63) - 1;
  const std::uint64_t x1 = multiply_high(g.g0, cp);
  const std::uint64_t y0 = g.g1 * cp;
  const std::uint64_t y1 = multiply_high(g.g1, cp);
  const std::uint64_t z = (y0 >> 1) + x1;
  const std::uint64_t vbp = y1 + (z >> 63);
  return vbp | (((z & kLow63) + kLow63) >> 63);
}

ShortestDecimal without_trailing_zeros(std::uint64_t digits, int exponent) {
  if (digits == 0) return {0, 0};
  while (digits % 10 == 0) {
    digits /= 10;
    ++exponent;
  }
  return {digits, exponent};
}

// The decimal for c 2^q, c > 0; `scale` is added to the decimal exponent
// (-1 when c was scaled by ten).
ShortestDecimal to_decimal(int q, std::uint64_t c, int scale) {
  const std::uint64_t out = c & 1;  // an even significand keeps the interval's ends
  const std::uint64_t cb = c << 2;
  const std::uint64_t cbr = cb + 2;
  std::uint64_t cbl;
  int k;
  if (c != kHidden || q == kMinExponent) {
    cbl = cb - 2;
    k = floor_log10_pow2(q);
  } else {
    // A power of two: the gap below is half the gap above.
    cbl = cb - 1;
    k = floor_log10_three_quarters_pow2(q);
  }
  const int h = q + floor_log2_pow10(-k) + 2;
  const Power& g = kPowers[-k - kMinPower];
  const std::uint64_t vb = round_to_odd(g, cb << h);
  const std::uint64_t vbl = round_to_odd(g, cbl << h);
  const std::uint64_t vbr = round_to_odd(g, cbr << h);

  const std::uint64_t s = vb >> 2;
  if (s >= 10) {
    // One digit fewer, when exactly one of its two neighbours lies inside
    // (the interval is narrower than ten units, so never two fewer).
    const std::uint64_t sp10 = s / 10 * 10;
    const std::uint64_t tp10 = sp10 + 10;
    const bool upin = vbl + out <= sp10 << 2;
    const bool wpin = (tp10 << 2) + out <= vbr;
    if (upin != wpin) return without_trailing_zeros(upin ? sp10 : tp10, k + scale);
  }
  const std::uint64_t t = s + 1;
  const bool uin = vbl + out <= s << 2;
  const bool win = (t << 2) + out <= vbr;
  if (uin != win) return without_trailing_zeros(uin ? s : t, k + scale);
  // Both inside: the nearer, and on a tie the even one.
  const auto cmp = static_cast<std::int64_t>(vb - ((s + t) << 1));
  return without_trailing_zeros(cmp < 0 || (cmp == 0 && (s & 1) == 0) ? s : t, k + scale);
}

}  // namespace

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
bool literal_is_shortest(double value, std::uint64_t digits, int exponent) {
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

ShortestDecimal shortest_decimal(double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t fraction = bits & kFractionMask;
  const int biased = static_cast<int>((bits >> (kPrecision - 1)) & 0x7FF);
  if (biased != 0) {
    const int q = biased + kMinExponent - 1;
    const std::uint64_t c = kHidden | fraction;
    // An integer below 2^53 is its own shortest decimal.
    if (q < 0 && q > -kPrecision) {
      const std::uint64_t f = c >> -q;
      if (f << -q == c) return without_trailing_zeros(f, 0);
    }
    return to_decimal(q, c, 0);
  }
  if (fraction == 0) return {0, 0};
  return fraction < kTinySignificand ? to_decimal(kMinExponent, 10 * fraction, -1)
                                     : to_decimal(kMinExponent, fraction, 0);
}

}  // namespace nolvex::json
