// The double nearest to digits x 10^exponent, ties to even, as std::from_chars
// rounds, in one or two 64 x 128-bit multiplications by a table of powers of
// five. The float reader takes it for literals of up to 19 significant digits
// and goes the general way where this gives no answer.
#pragma once

#include <bit>
#include <cstdint>
#include <iterator>
#include <optional>

namespace nolvex::json {

namespace nearest_detail {

struct Power {
  std::uint64_t high, low;
};
// 5^q with its top bit set, for q from kMinPower on; see scripts/float-reading-powers.
constexpr int kMinPower = -342;
constexpr int kMaxPower = 308;
inline constexpr Power kPowers[] = {
#include "json/read_powers.inc"
};
static_assert(std::size(kPowers) == kMaxPower - kMinPower + 1);

constexpr int kFractionBits = 52;
constexpr int kMinBinaryExponent = -1023;
constexpr int kInfiniteExponent = 0x7FF;
// Only for these exponents can a literal lie exactly halfway between two
// doubles (5^q must fit the 64 bits of the product's low word).
constexpr int kMinTieExponent = -4;
constexpr int kMaxTieExponent = 23;

struct Product {
  std::uint64_t high, low;
};

inline Product multiply(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
}

// floor(q log2 10) + 63, exact over the table's exponents.
inline int binary_exponent(int q) { return ((152170 + 65536) * q >> 16) + 63; }

}  // namespace nearest_detail

// The magnitude, or nothing where this path does not decide: a result below
// the least normal double or past the greatest, an exponent outside the
// table, or a product too close to a rounding boundary to tell. `digits` > 0.
// Inline: the one-pass reader calls it for every float literal.
inline std::optional<double> nearest_double(std::uint64_t digits, std::int64_t exponent) {
  using namespace nearest_detail;
  if (digits == 0 || exponent < kMinPower || exponent > kMaxPower) return std::nullopt;
  const int q = static_cast<int>(exponent);
  const int lz = std::countl_zero(digits);
  const std::uint64_t w = digits << lz;
  const Power& power = kPowers[q - kMinPower];

  // The top 55 bits of w x 5^q decide the double and its rounding; the
  // low word of the power is needed only when the bits below them are all
  // ones, where the carry from it could change them.
  constexpr std::uint64_t kBelowDecided = ~std::uint64_t{0} >> (kFractionBits + 3);
  Product p = multiply(w, power.high);
  if ((p.high & kBelowDecided) == kBelowDecided) {
    const Product second = multiply(w, power.low);
    p.low += second.high;
    if (second.high > p.low) ++p.high;
    if (p.low == ~std::uint64_t{0}) return std::nullopt;  // too close to tell
  }

  const int upper = static_cast<int>(p.high >> 63);
  const int shift = upper + 64 - kFractionBits - 3;
  std::uint64_t mantissa = p.high >> shift;
  int binary = binary_exponent(q) + upper - lz - kMinBinaryExponent;
  if (binary <= 0) return std::nullopt;  // subnormal or zero

  // The product is rounded up below, except exactly halfway between two
  // doubles with an even one below, which is kept.
  if (p.low <= 1 && q >= kMinTieExponent && q <= kMaxTieExponent && (mantissa & 3) == 1 &&
      (mantissa << shift) == p.high) {
    mantissa &= ~std::uint64_t{1};
  }
  mantissa += mantissa & 1;
  mantissa >>= 1;
  if (mantissa >= std::uint64_t{2} << kFractionBits) {
    mantissa = std::uint64_t{1} << kFractionBits;
    ++binary;
  }
  mantissa &= ~(std::uint64_t{1} << kFractionBits);
  if (binary >= kInfiniteExponent) return std::nullopt;
  return std::bit_cast<double>(mantissa | static_cast<std::uint64_t>(binary) << kFractionBits);
}

}  // namespace nolvex::json
