// The double nearest to digits x 10^exponent, ties to even, as std::from_chars
// rounds, in one or two 64 x 128-bit multiplications by a table of powers of
// five. The float reader takes it for literals of up to 19 significant digits
// and goes the general way where this gives no answer.
#pragma once

#include <cstdint>
#include <optional>

namespace nolvex::json {

// The magnitude, or nothing where this path does not decide: a result below
// the least normal double or past the greatest, an exponent outside the
// table, or a product too close to a rounding boundary to tell. `digits` > 0.
std::optional<double> nearest_double(std::uint64_t digits, std::int64_t exponent);

}  // namespace nolvex::json
