/*
 * Tests of the statistics helpers. mean, sample_variance and stddev return empty optionals where
 * no finite answer exists. percentile and median interpolate between values and give 0.0 for an
 * empty list. compact_float_text and number_text turn doubles into short text, with nan, inf, -inf
 * and negative zero spelled out.
 */
#include "engines/compression/smart_crusher/stats_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace nolvex::compression;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(Stats, MeanVarianceStddev) {
  const std::vector<double> none;
  const std::vector<double> one{4.0};
  const std::vector<double> some{2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0};
  EXPECT_FALSE(mean(none));
  EXPECT_EQ(mean(one), 4.0);
  EXPECT_FALSE(sample_variance(one));  // 0 / 0
  EXPECT_FALSE(stddev(one));
  EXPECT_EQ(mean(some), 5.0);
  // Mean 5; the squared deviations 9+1+1+1+0+0+4+16 sum to 32, which is divided by n minus one, 7.
  EXPECT_DOUBLE_EQ(*sample_variance(some), 32.0 / 7.0);
  EXPECT_DOUBLE_EQ(*stddev(some), std::sqrt(32.0 / 7.0));
  // The sum starts at -0.0, so a list of negative zeros keeps its sign.
  const std::vector<double> negzero{-0.0, -0.0};
  EXPECT_TRUE(std::signbit(*mean(negzero)));
  const std::vector<double> overflow{1e308, 1e308};
  // Two values of 1e308 sum past the largest double, so neither the mean nor the spread is given.
  EXPECT_FALSE(mean(overflow));
  EXPECT_FALSE(stddev(overflow));
  // Around a mean taken already, the same spread, or none where it has none.
  const std::vector<double> uneven{0.1, -3.7, 1e9, 2.5e-7, 42.0, 0.3};
  for (const std::vector<double>* values : {&none, &one, &some, &negzero, &overflow, &uneven}) {
    // A mean passed in gives the same optional as one taken inside, empty results included.
    EXPECT_EQ(stddev(*values, mean(*values)), stddev(*values));
    EXPECT_EQ(sample_variance(*values, mean(*values)), sample_variance(*values));
  }
  // An empty mean passed explicitly yields no spread, even for values that have one.
  EXPECT_FALSE(stddev(some, std::nullopt));
  EXPECT_FALSE(sample_variance(some, std::nullopt));
}

TEST(Stats, PercentileAndMedian) {
  const std::vector<double> none;
  const std::vector<double> one{7.0};
  const std::vector<double> four{1.0, 2.0, 3.0, 4.0};
  const std::vector<double> five{1.0, 2.0, 3.0, 4.0, 10.0};
  EXPECT_EQ(percentile(none, 0.5), 0.0);
  EXPECT_EQ(percentile(one, 0.25), 7.0);
  // The position is p times n minus one: 0.25 of four values lies 0.75 of the way from 1 to 2,
  // giving 1.75, and 0.75 lands at 2.25, giving 3.25.
  EXPECT_EQ(percentile(four, 0.25), 1.75);
  EXPECT_EQ(percentile(four, 0.75), 3.25);
  EXPECT_EQ(percentile(four, 1.0), 4.0);
  EXPECT_EQ(percentile(four, 0.0), 1.0);
  EXPECT_EQ(median(none), 0.0);
  EXPECT_EQ(median(four), 2.5);
  EXPECT_EQ(median(five), 3.0);
}

TEST(CompactFloatText, Table) {
  const std::pair<double, const char*> cases[] = {
      {kNan, "nan"},       {kInf, "inf"},         {-kInf, "-inf"},        {0.0, "0"},
      {-0.0, "0"},         {5.0, "5"},            {0.5, "0.5"},           {987.654, "987.7"},
      {0.0001, "0.0001"},  {-2.25, "-2.25"},      {3.14159, "3.142"},     {999.99, "1000"},
      {9999.5, "10000"},   {0.00012345, "0.0001234"}, {123456.0, "1.235e+05"},
      {456789.0, "4.568e+05"}, {10000.0, "1e+04"}, {0.00001, "1e-05"}, {-1.5e-7, "-1.5e-07"},
      {1e300, "1e+300"},   {1e-300, "1e-300"},
  };
  // Values keep four significant digits, so 987.654 becomes 987.7 and 999.99 rounds to 1000, while
  // 123456 and 0.00001 take exponent form.
  for (const auto& [x, text] : cases) EXPECT_EQ(compact_float_text(x), text) << x;
}

TEST(NumberText, Table) {
  const std::pair<double, const char*> cases[] = {
      {kNan, "nan"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {3.0, "3"},
      {-0.0, "0"},
      {-7.0, "-7"},
      {2.5, "2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-7, "0.0000001"},
      {1e16, "10000000000000000"},
      {std::ldexp(1.0, 60), "1152921504606847000"},
      {-123.456, "-123.456"},
      {9999999999999998.0, "9999999999999998"},
  };
  // Digits are written out in full without exponents; 2 to the 60th shows its shortest digits
  // padded with zeros.
  for (const auto& [x, text] : cases) EXPECT_EQ(number_text(x), text) << x;
}

}  // namespace
