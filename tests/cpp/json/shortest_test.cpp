#include "json/shortest.hpp"

#include "json/nearest_double.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using nolvex::json::literal_is_shortest;
using nolvex::json::nearest_double;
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

// A literal the test claims to be the search's decimal must be it: the
// search's own decimals, their neighbours at the last place, each double
// printed with 14 to 19 digits and those neighbours (the 17-digit forms are
// near-misses of the shortest), and random literals of 15 to 17 digits at
// every exponent. The search's own decimals are mostly recognised.
TEST(ShortestDecimal, LiteralsAreTakenAsShortestOnlyWhenTheSearchAgrees) {
  std::mt19937_64 rng(2027);
  std::size_t own = 0;
  std::size_t own_taken = 0;
  const auto check = [&](std::uint64_t digits, int exponent) {
    if (digits == 0) return false;
    while (digits % 10 == 0) {
      digits /= 10;
      ++exponent;
    }
    const std::optional<double> v = nearest_double(digits, exponent);
    if (!v) return false;
    const bool taken = literal_is_shortest(*v, digits, exponent);
    const auto d = shortest_decimal(*v);
    if (taken) {
      EXPECT_TRUE(d.digits == digits && d.exponent == exponent)
          << digits << "e" << exponent << " reads as " << std::hexfloat << *v;
    }
    return taken;
  };
  for (int i = 0; i < 150000; ++i) {
    double v = std::fabs(std::bit_cast<double>(rng()));
    if (i % 3 == 1) v = std::uniform_real_distribution<double>(0, 1e9)(rng);
    if (i % 3 == 2) v = std::fabs(std::normal_distribution<double>(0, 1e-6)(rng));
    if (!std::isfinite(v) || v == 0) continue;
    const auto d = shortest_decimal(v);
    if (std::bit_cast<std::uint64_t>(v) >> 52 != 0) {
      ++own;
      own_taken += check(d.digits, d.exponent) ? 1 : 0;
    }
    check(d.digits + 1, d.exponent);
    check(d.digits - 1, d.exponent);
    for (int precision = 13; precision <= 18; ++precision) {
      char text[64];
      std::snprintf(text, sizeof text, "%.*e", precision, v);
      std::uint64_t digits = 0;
      const char* p = text;
      for (; *p != 'e'; ++p) {
        if (*p != '.') digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
      }
      const int exponent = std::atoi(p + 1) - precision;
      check(digits, exponent);
      check(digits + 1, exponent);
      check(digits - 1, exponent);
    }
    const std::uint64_t wide = 100000000000000 + rng() % 99900000000000000;
    check(wide, static_cast<int>(rng() % 640) - 330);
  }
  // Powers of two and the few literals near a bound are left to the search.
  EXPECT_GT(own_taken, own - own / 100);
}

}  // namespace
