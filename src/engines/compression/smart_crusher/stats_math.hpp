// The numeric operations the crushers share: mean and spread (a statistic
// that cannot be computed is absent, never an error), percentiles and the
// median, and the two number texts of strategy labels.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace nolvex::compression {

// Sum in list order from -0.0, over the count; absent when empty or not finite.
std::optional<double> mean(std::span<const double> values);
// Divisor count - 1, so a single value gives absent.
std::optional<double> sample_variance(std::span<const double> values);
// The same around `mean`, which the caller took of these values already.
std::optional<double> sample_variance(std::span<const double> values, std::optional<double> mean);
std::optional<double> stddev(std::span<const double> values);
// The same around `mean`, which the caller took of these values already:
// the mean is one sum in list order, whose adds wait on each other.
std::optional<double> stddev(std::span<const double> values, std::optional<double> mean);

// Linear interpolation between neighbours of an ascending list; q in [0, 1].
double percentile(std::span<const double> sorted, double q);
// Where percentile reads an ascending list of n >= 2 values: ranks i and j, weight f.
struct PercentilePosition {
  std::size_t i = 0;
  std::size_t j = 0;
  double f = 0.0;
};
PercentilePosition percentile_position(std::size_t n, double q);
// The middle value, or the mean of the two middle values; 0.0 when empty.
double median(std::span<const double> sorted);

// Four significant digits: 987.7, 0.0001234, 1e+04, 4.568e+05, "0" for zero.
std::string compact_float_text(double x);
// Whole values below 1e16 as integers (3, -7, 0 for -0.0); others in shortest
// round-trip digits laid out positionally, never with an exponent.
std::string number_text(double x);

}  // namespace nolvex::compression
