#include "json/shortest.hpp"

#include <bit>
#include <cstddef>

namespace nolvex::json {

namespace {

using namespace shortest_detail;

// Below this a subnormal significand is scaled by ten, so that the
// interval's ends stay apart at the precision used.
constexpr std::uint64_t kTinySignificand = 3;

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
