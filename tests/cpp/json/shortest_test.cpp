#include "json/shortest.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using nolvex::json::shortest_decimal;

// The digits and exponent std::to_chars gives in its shortest scientific
// form, as "<digits>e<exponent of the first digit>".
std::string library(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string digits;
  const char* p = buf;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits += *p;
  }
  return digits + "e" + std::to_string(std::stoi(std::string(p + 1, static_cast<const char*>(r.ptr))));
}

std::string ours(double v) {
  const auto d = shortest_decimal(v);
  const std::string digits = std::to_string(d.digits);
  return digits + "e" + std::to_string(d.exponent + static_cast<int>(digits.size()) - 1);
}

// Where the interval's ends and the table's edges lie: zero, subnormals
// (the least ones scaled), powers of two and their neighbours (the uneven
// gap), integers near 2^53, the extremes, and values whose digits end in
// ties or zeros.
TEST(ShortestDecimal, AgreesWithTheLibraryAtTheEdges) {
  std::vector<double> values = {0.0,
                                -0.0,
                                0.1,
                                0.3,
                                1e23,
                                5e-324,
                                1e-323,
                                8e-323,
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min(),
                                std::nextafter(std::numeric_limits<double>::min(), 0.0),
                                std::numeric_limits<double>::max(),
                                9007199254740991.0,
                                9007199254740992.0,
                                9007199254740994.0,
                                123456789012345680.0,
                                1e15,
                                1e16,
                                1e-5,
                                1.5e-7,
                                2.5,
                                1000.0,
                                -1.2345678901234567e-6};
  for (int e = -1074; e <= 1023; ++e) {
    const double p = std::ldexp(1.0, e);
    values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)});
  }
  for (std::uint64_t t = 1; t < 4096; ++t) values.push_back(std::bit_cast<double>(t));
  for (const double v : values) EXPECT_EQ(ours(v), library(v)) << std::hexfloat << v;
}

TEST(ShortestDecimal, AgreesWithTheLibraryOnRandomDoubles) {
  std::mt19937_64 rng(2026);
  std::uniform_real_distribution<double> wide(-1e9, 1e9);
  for (int i = 0; i < 200000; ++i) {
    const double bits = std::bit_cast<double>(rng());
    if (std::isfinite(bits)) {
      ASSERT_EQ(ours(bits), library(bits)) << std::hexfloat << bits;
    }
    const double w = wide(rng);
    ASSERT_EQ(ours(w), library(w)) << std::hexfloat << w;
    const double rounded = std::round(w / 1e5) / 1e4;
    ASSERT_EQ(ours(rounded), library(rounded)) << std::hexfloat << rounded;
  }
}

}  // namespace
