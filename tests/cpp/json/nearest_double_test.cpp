#include "json/nearest_double.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "json/parse.hpp"

namespace {

using nolvex::json::nearest_double;
using nolvex::json::parse;

// The library's reading of a literal, or NaN where it reports it out of range.
double library(const std::string& literal) {
  double d = 0.0;
  const auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), d);
  if (ec != std::errc()) return std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(ptr, literal.data() + literal.size()) << literal;
  return d;
}

// The parse's reading of a float literal, bit for bit like the library's.
void expect_reads_like_library(const std::string& literal) {
  const double expected = library(literal);
  if (std::isnan(expected)) return;
  const auto v = parse(literal);
  ASSERT_TRUE(v) << literal;
  ASSERT_EQ(v->kind(), nolvex::json::Kind::Float) << literal;
  ASSERT_EQ(std::bit_cast<std::uint64_t>(v->as_float()), std::bit_cast<std::uint64_t>(expected))
      << literal << " read as " << std::hexfloat << v->as_float() << ", not " << expected;
}

TEST(NearestDouble, LiteralsAtTheEdgesReadLikeTheLibrary) {
  for (const char* literal : {
           "0.1", "-0.1", "0.5", "1.0", "-1.0", "0.0", "-0.0", "0e0", "-0.000e5", "1e0", "1E+2", "1e-2",
           // Exact powers of ten and the first one a double cannot hold.
           "1e15", "1e22", "1e23", "9e22", "1e-22", "1e-23", "4.35e22",
           // Halfway between two doubles: even wins (2^53 + 1, 2^53 + 3, 2^52 + 0.5, ...).
           "9007199254740993.0", "9007199254740995.0", "9007199254740993e0", "4503599627370496.5",
           "4503599627370497.5", "90071992547409925e-1", "1.00000000000000011102230246251565404236316680908203125",
           "1.0000000000000002220446049250313080847263336181640625",
           // Nineteen and twenty significant digits, either side of the limit.
           "1844674407370955161.5", "9999999999999999999.0", "99999999999999999999.0", "1234567890123456789e-5",
           "0.1234567890123456789", "0.12345678901234567890", "1.2345678901234567e-07", "-123456789.12345679",
           // Where the doubles end: the greatest, past it, the least normal and the subnormals.
           "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "1e308", "1e309",
           "2.2250738585072014e-308", "2.2250738585072011e-308", "2.2250738585072012e-308", "4.9e-324",
           "5e-324", "2.4703282292062327e-324", "2.4703282292062328e-324", "1e-310", "1e-320", "1e-330",
           "1e-342", "1e-343", "1e-400",
           // Leading zeros after the point, and long exponents.
           "0.000000000000000000000000000001", "0.00000000000000000001e20", "1e00000000000000000001",
           "100000000000000000000000e-23", "1e-00000000000000000001"}) {
    expect_reads_like_library(literal);
  }
  // -0 keeps its sign, and underflow reads as zero of the literal's sign.
  EXPECT_TRUE(std::signbit(parse("-0.0")->as_float()));
  EXPECT_TRUE(std::signbit(parse("-1e-400")->as_float()));
  EXPECT_FALSE(parse("1.7976931348623159e308"));
}

TEST(NearestDouble, RandomLiteralsReadLikeTheLibrary) {
  std::mt19937_64 rng(25);
  for (int i = 0; i < 100000; ++i) {
    // Python and the writers write a double's shortest digits: up to seventeen.
    const double d = std::bit_cast<double>(rng());
    if (std::isfinite(d)) {
      char buf[64];
      const auto r = std::to_chars(buf, buf + sizeof buf, d);
      std::string literal(buf, r.ptr);
      if (literal.find_first_of(".e") == std::string::npos) literal += ".0";
      expect_reads_like_library(literal);
    }
    // Digits of every length up to twenty-two, the point anywhere, any exponent.
    const int length = 1 + static_cast<int>(rng() % 22);
    std::string digits;
    for (int k = 0; k < length; ++k) digits += static_cast<char>('0' + rng() % 10);
    const int point = static_cast<int>(rng() % static_cast<std::uint64_t>(length));
    std::string whole = digits.substr(0, point + 1);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));  // no leading zero before more
    std::string literal = (rng() % 2 ? "-" : "") + whole + "." + digits.substr(point + 1) + "0";
    literal += "e" + std::to_string(static_cast<int>(rng() % 700) - 360);
    expect_reads_like_library(literal);
  }
}

// Exactly halfway between two doubles, where only the even one is right.
TEST(NearestDouble, RandomTiesGoToEven) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    // Between 2^53 and 2^54 the doubles are the even integers.
    const std::uint64_t odd = (std::uint64_t{1} << 53) + (rng() % (std::uint64_t{1} << 53) | 1);
    expect_reads_like_library(std::to_string(odd) + ".0");
    expect_reads_like_library(std::to_string(odd / 10) + "." + std::to_string(odd % 10) + "e1");
    // Between 2^52 and 2^53 they are the integers, and the halves lie between.
    const std::uint64_t whole = (std::uint64_t{1} << 52) + rng() % (std::uint64_t{1} << 52);
    expect_reads_like_library(std::to_string(whole) + ".5");
    expect_reads_like_library(std::to_string(whole) + "5e-1");
  }
}

TEST(NearestDouble, DecidesOnlyWhatTheLibraryReadsTheSame) {
  std::mt19937_64 rng(19);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t digits = 1 + rng() % (std::uint64_t{1} << (1 + rng() % 63));
    const std::int64_t exponent = static_cast<std::int64_t>(rng() % 680) - 350;
    const std::optional<double> ours = nearest_double(digits, exponent);
    const double expected = library(std::to_string(digits) + "e" + std::to_string(exponent));
    if (!ours) continue;
    ASSERT_FALSE(std::isnan(expected)) << digits << "e" << exponent;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*ours), std::bit_cast<std::uint64_t>(expected))
        << digits << "e" << exponent;
  }
  // The common literals are decided here, not by the general reader.
  EXPECT_EQ(nearest_double(1, -1), 0.1);
  EXPECT_EQ(nearest_double(12345678912345679, -8), 123456789.12345679);
  EXPECT_EQ(nearest_double(12345678901234567, -23), 1.2345678901234567e-07);
  EXPECT_EQ(nearest_double(17976931348623157, 292), 1.7976931348623157e308);
  // Past the doubles' range either way, it leaves the answer to the caller.
  EXPECT_FALSE(nearest_double(1, 309));
  EXPECT_FALSE(nearest_double(1, -330));
  EXPECT_FALSE(nearest_double(1, -400));
  EXPECT_FALSE(nearest_double(1, 400));
}

}  // namespace
