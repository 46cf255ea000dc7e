/*
 * Computes the crushers' statistics and number texts from plain doubles. mean sums in list order
 * and divides by the count; sample_variance and stddev can take a mean the caller already
 * computed, so one mean serves both, and each turns an empty list or a result that is not finite
 * into an absent value. percentile gets its two neighbouring ranks and weight from
 * percentile_position. Both text functions handle nan and the infinities first through
 * non_finite_text, then lay the value out with to_chars.
 */
#include "engines/compression/smart_crusher/stats_math.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace nolvex::compression {
namespace {

constexpr std::string_view kNan = "nan";
constexpr std::string_view kInf = "inf";
constexpr std::string_view kNegInf = "-inf";

std::optional<std::string> non_finite_text(double x) {
  if (std::isnan(x)) return std::string(kNan);
  if (std::isinf(x)) return std::string(x > 0 ? kInf : kNegInf);
  return std::nullopt;
}

// Cuts trailing zeros of a fraction, then a bare point.
void strip_fraction(std::string& digits) {
  // Without a point the zeros are whole digits: "100" must keep them.
  if (digits.find('.') == std::string::npos) return;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (!digits.empty() && digits.back() == '.') digits.pop_back();
}

}  // namespace

std::optional<double> mean(std::span<const double> values) {
  if (values.empty()) return std::nullopt;
  // Starting from -0.0 keeps a list of negative zeros at -0.0, since 0.0 + -0.0 would give +0.0.
  double sum = -0.0;
  for (double v : values) sum += v;
  const double result = sum / static_cast<double>(values.size());
  if (!std::isfinite(result)) return std::nullopt;
  return result;
}

std::optional<double> sample_variance(std::span<const double> values, std::optional<double> m) {
  if (!m) return std::nullopt;
  double sum = 0.0;
  for (double v : values) {
    const double d = v - *m;
    sum += d * d;
  }
  // With one value both the sum and the divisor are 0, so 0/0 is NaN and the result comes back
  // absent.
  const double result = sum / static_cast<double>(values.size() - 1);
  if (!std::isfinite(result)) return std::nullopt;
  return result;
}

std::optional<double> sample_variance(std::span<const double> values) { return sample_variance(values, mean(values)); }

std::optional<double> stddev(std::span<const double> values, std::optional<double> mean) {
  const auto variance = sample_variance(values, mean);
  if (!variance) return std::nullopt;
  return std::sqrt(*variance);
}

std::optional<double> stddev(std::span<const double> values) { return stddev(values, mean(values)); }

PercentilePosition percentile_position(std::size_t n, double q) {
  // For n = 5 and q = 0.3, pos is 1.2, so i = 1, j = 2 and f ≈ 0.2. At q = 1, pos is 4, and j
  // stays at i so nothing past the end is read.
  const double pos = q * static_cast<double>(n - 1);
  const auto i = static_cast<std::size_t>(pos);
  return {i, i + 1 < n ? i + 1 : i, pos - static_cast<double>(i)};
}

double percentile(std::span<const double> sorted, double q) {
  if (sorted.empty()) return 0.0;
  if (sorted.size() == 1) return sorted[0];
  const auto [i, j, f] = percentile_position(sorted.size(), q);
  return (1.0 - f) * sorted[i] + f * sorted[j];
}

double median(std::span<const double> sorted) {
  if (sorted.empty()) return 0.0;
  const std::size_t n = sorted.size();
  if (n % 2 == 1) return sorted[n / 2];
  return (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

std::string compact_float_text(double x) {
  if (auto text = non_finite_text(x)) return *text;
  if (x == 0.0) return "0";
  // e is the power of ten of the leading digit. Fixed format with 3 - e decimals leaves four
  // significant digits: 0.00012344 has e = -4, so 7 decimals give "0.0001234".
  const double e = std::floor(std::log10(std::fabs(x)));
  std::array<char, 512> buf{};
  if (e >= -4 && e <= 3) {
    const int decimals = 3 - static_cast<int>(e);
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), x,
                                   std::chars_format::fixed, decimals);
    std::string out(buf.data(), res.ptr);
    strip_fraction(out);
    return out;
  }
  // Outside that range the result has three fraction digits, and only the mantissa's zeros are
  // cut: 10000 becomes "1.000e+04", then "1e+04".
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), x,
                                 std::chars_format::scientific, 3);
  const std::string text(buf.data(), res.ptr);
  const std::size_t e_pos = text.find('e');
  std::string mantissa = text.substr(0, e_pos);
  strip_fraction(mantissa);
  // to_chars already writes the exponent's sign and at least two digits.
  return mantissa + text.substr(e_pos);
}

std::string number_text(double x) {
  if (auto text = non_finite_text(x)) return *text;
  // Whole values below 1e16 fit an int64 exactly, and the cast prints -0.0 as "0".
  if (x == std::trunc(x) && std::fabs(x) < 1e16) {
    return std::to_string(static_cast<std::int64_t>(x));
  }
  // Shortest round-trip digits, then laid out without an exponent.
  std::array<char, 64> buf{};
  const auto res =
      std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::scientific);
  const std::string_view text(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  const std::size_t e_pos = text.find('e');
  std::string_view mantissa = text.substr(0, e_pos);
  const int exponent = std::atoi(std::string(text.substr(e_pos + 1)).c_str());
  std::string out;
  if (!mantissa.empty() && mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // The value is 0.d1d2... x 10^(exponent + 1).
  const long point = static_cast<long>(exponent) + 1;
  const long count = static_cast<long>(digits.size());
  // For 0.00123, digits is "123" and point is -2, giving "0.00123". For 1.5e20, point is 21, so
  // the digits "15" get 19 zeros appended. For 123.45, point is 3 and the dot goes after "123".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point), std::string::npos);
  }
  return out;
}

}  // namespace nolvex::compression
