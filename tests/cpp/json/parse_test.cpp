#include "json/parse.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json/write.hpp"

namespace {

using nolvex::json::parse;
using nolvex::json::Value;

struct ErrorCase {
  std::string input;
  std::string expected;
};

std::string error_text(const std::string& input) {
  auto r = parse(input);
  if (r) return "parsed: " + nolvex::json::write_compact(*r);
  return r.error().text();
}

std::string nested(int levels, const std::string& inner = "") {
  return std::string(static_cast<std::size_t>(levels), '[') + inner +
         std::string(static_cast<std::size_t>(levels), ']');
}

TEST(JsonParse, MessagesAndPositions) {
  const ErrorCase cases[] = {
      // end of text
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[\n", "EOF while parsing a list at line 2 column 0"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"ab", "EOF while parsing a string at line 1 column 3"},
      {"\"a\\", "EOF while parsing a string at line 1 column 3"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
      {"\"\\ud800\\", "EOF while parsing a string at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      // bytes that start nothing, literals, separators
      {"abc", "expected value at line 1 column 1"},
      {"\f[]", "expected value at line 1 column 1"},
      {"[1,}", "expected value at line 1 column 4"},
      {".5", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru e", "expected ident at line 1 column 4"},
      {"[fals]", "expected ident at line 1 column 6"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      // the ", " an element is mostly followed by, and what only looks like it
      {"[1, ]", "trailing comma at line 1 column 5"},
      {"[1,  ]", "trailing comma at line 1 column 6"},
      {"[1, \n]", "trailing comma at line 2 column 1"},
      {"[[1], ]", "trailing comma at line 1 column 7"},
      {"[1,,2]", "expected value at line 1 column 4"},
      {"[1, ,2]", "expected value at line 1 column 5"},
      {"[1, x]", "expected value at line 1 column 5"},
      {"[1, 2,", "EOF while parsing a value at line 1 column 6"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[]x", "trailing characters at line 1 column 3"},
      {"{}\n  }", "trailing characters at line 2 column 3"},
      // strings
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\U0041\"", "invalid escape at line 1 column 3"},
      {"\"\\u12x4\"", "unexpected end of hex escape at line 1 column 6"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "lone leading surrogate in hex escape at line 1 column 9"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "invalid unicode code point at line 1 column 7"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {std::string("\"a\0\"", 4),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      // numbers
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1e400]", "number out of range at line 1 column 7"},
      {"1" + std::string(400, '0') + ".5", "number out of range at line 1 column 403"},
      // line feeds before the error
      {"\n\n  x", "expected value at line 3 column 3"},
      {"[1,\n 2,\r\n x]", "expected value at line 3 column 2"},
      {"{\"a\":\n[1,\n2\n", "EOF while parsing a list at line 4 column 0"},
      // nesting: 127 levels read, the 128th bracket fails
      {nested(128), "recursion limit exceeded at line 1 column 128"},
      {std::string(127, '[') + "{}" + std::string(127, ']'),
       "recursion limit exceeded at line 1 column 128"},
      {std::string(64, '[') + "{\"a\":" + std::string(63, '[') + "{", 
       "recursion limit exceeded at line 1 column 132"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_text(c.input), c.expected) << "input: " << c.input;
  }
}

// Blank runs of every length around tokens, past two of the sixteen-byte
// steps they are skipped in, of spaces and of all four blanks mixed; a byte
// that is no JSON blank ends a run.
TEST(JsonParse, BlankRunsOfEveryLength) {
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string mixed;
    for (std::size_t i = 0; i < n; ++i) mixed.push_back(" \n\t\r"[(i * 7 + n) % 4]);
    for (const std::string& b : {std::string(n, ' '), mixed}) {
      const std::string text = b + "[" + b + "1" + b + "," + b + "{" + b + "\"a\"" + b + ":" + b +
                               "\"x\"" + b + "}" + b + "]" + b;
      EXPECT_EQ(nolvex::json::write_compact(*parse(text)), "[1,{\"a\":\"x\"}]") << n;
      for (const char stop : {'\f', '\v', '\0', '\x85'}) {
        EXPECT_FALSE(nolvex::json::parse("[1," + b + stop + b + "2]")) << n << " " << int{stop};
      }
    }
    const std::string b(n, ' ');
    EXPECT_EQ(error_text(b + "\n" + b + "x"),
              "expected value at line 2 column " + std::to_string(n + 1));
  }
}

TEST(JsonParse, DepthLimitReadsLevel127) {
  auto r = parse(nested(127, "1"));
  ASSERT_TRUE(r) << r.error().text();
  const Value* v = &*r;
  int levels = 0;
  while (v->is_array()) {
    ++levels;
    v = &v->as_array()[0];
  }
  EXPECT_EQ(levels, 127);
  EXPECT_EQ(*v, Value(1));
}

// Digits are read eight at a time where eight are left: every length, with
// every digit in every place, reads as the digits say, in integers and in
// a float's whole and fraction parts.
TEST(JsonParse, DigitRunsOfEveryLength) {
  for (const char* pattern : {"98765432109876543210", "10000000000000000009", "11111111111111111111"}) {
    for (std::size_t len = 1; len <= 19; ++len) {
      const std::string digits(pattern, len);
      const std::uint64_t expected = std::stoull(digits);
      EXPECT_EQ(*parse(digits), Value(expected)) << digits;
      if (expected <= std::uint64_t{INT64_MAX}) {
        EXPECT_EQ(*parse("-" + digits), Value(-static_cast<std::int64_t>(expected))) << digits;
      }
      for (const std::string& f : {digits + ".5", "0." + digits, digits + "." + digits + "e-3"}) {
        EXPECT_EQ(*parse(f), Value(std::stod(f))) << f;
      }
      // Inside a longer text, where a run's last digits are read as one word.
      const std::string f = digits + "." + digits.substr(0, len % 9) + "1e1";
      const auto pair = parse("[" + digits + "," + f + ",-" + digits + "]");
      ASSERT_TRUE(pair) << digits;
      EXPECT_EQ(pair->as_array()[0], Value(expected)) << digits;
      EXPECT_EQ(pair->as_array()[1], Value(std::stod(f))) << f;
      EXPECT_EQ(pair->as_array()[2], *parse("-" + digits)) << digits;
      // A run that stops at any byte that is no digit stops there, as near
      // the text's end, where it is read a byte at a time.
      for (const char stop : {'a', '/', ':', '\x7f', '\x80', '\x8a', '\xff', '\0'}) {
        const std::string broken = "[" + digits + stop;
        EXPECT_EQ(parse(broken + "          ]").error().text(), parse(broken).error().text()) << digits;
      }
    }
  }
  // Twenty digits fit up to 2^64 - 1, and past it keep their literal.
  EXPECT_FALSE(parse("10000000000000000009")->is_big_integer());
  EXPECT_TRUE(parse("98765432109876543210")->is_big_integer());
  // A run that stops at a byte that is no digit, within or after eight.
  EXPECT_EQ(*parse("[12345678,123456789]"), *parse("[12345678, 123456789]"));
  EXPECT_FALSE(parse("1234567a"));
  EXPECT_FALSE(parse("123456789:"));
}

TEST(JsonParse, NumberModel) {
  EXPECT_EQ(*parse("18446744073709551615"), Value(std::uint64_t{18446744073709551615ULL}));
  EXPECT_EQ(*parse("-9223372036854775808"), Value(INT64_MIN));
  EXPECT_EQ(parse("-1")->kind(), nolvex::json::Kind::Int);
  EXPECT_EQ(parse("0")->kind(), nolvex::json::Kind::UInt);
  // Past 64 bits an integer keeps its literal and counts as its nearest double.
  struct Big {
    std::string literal;
    double value;
  } bigs[] = {
      {"18446744073709551616", 18446744073709551616.0},
      {"-9223372036854775809", -9223372036854775809.0},
      {"98765432109876543210", 98765432109876543210.0},
      {"1" + std::string(400, '0'), std::numeric_limits<double>::infinity()},
      {"-1" + std::string(400, '0'), -std::numeric_limits<double>::infinity()},
  };
  for (const Big& b : bigs) {
    const Value v = *parse(b.literal);
    EXPECT_TRUE(v.is_big_integer()) << b.literal;
    EXPECT_TRUE(v.is_number()) << b.literal;
    EXPECT_FALSE(v.is_integer()) << b.literal;
    EXPECT_EQ(v.kind(), nolvex::json::Kind::Float) << b.literal;
    EXPECT_EQ(v.big_integer_text(), b.literal);
    EXPECT_EQ(v.as_float(), b.value) << b.literal;
    EXPECT_EQ(v.as_double(), b.value) << b.literal;
    EXPECT_NE(v, Value(b.value)) << b.literal;  // the double stands for many literals
  }
  EXPECT_NE(*parse("98765432109876543210"), *parse("98765432109876543211"));
  EXPECT_EQ(*parse("98765432109876543210"), Value::big_integer("98765432109876543210"));
  EXPECT_FALSE(parse("18446744073709551615")->is_big_integer());
  EXPECT_FALSE(parse("1e20")->is_big_integer());
  // -0 is a float, and 1 is not 1.0.
  const auto minus_zero = *parse("-0");
  ASSERT_TRUE(minus_zero.kind() == nolvex::json::Kind::Float);
  EXPECT_TRUE(std::signbit(minus_zero.as_float()));
  EXPECT_NE(*parse("1"), *parse("1.0"));
  EXPECT_EQ(*parse("1.0"), Value(1.0));
  // Underflow reads as zero of the literal's sign; subnormals are kept.
  EXPECT_EQ(parse("1e-400")->as_float(), 0.0);
  EXPECT_TRUE(std::signbit(parse("-1e-400")->as_float()));
  EXPECT_EQ(parse("0.0000000000000000000000000000001e-300")->as_float(), 0.0);
  EXPECT_EQ(parse("5e-324")->as_float(), 4.9406564584124654e-324);
  EXPECT_EQ(parse("0e999999999999999999")->as_float(), 0.0);
  // Correct rounding on a classic hard case.
  EXPECT_EQ(parse("2.2250738585072011e-308")->as_float(), 2.225073858507201e-308);
  EXPECT_EQ(parse("0.1")->as_float(), 0.1);
}

// A literal with eight bytes to load after every step is read in one pass;
// near the text's end it is read the checked way. Random literals, well formed
// and broken, must read the same both ways: kind, value, sign, the kept
// shortest-decimal exponent, or the same error at the same place.
TEST(JsonParse, NumbersReadTheSameWithAndWithoutRoomAfterThem) {
  std::mt19937_64 rng(29);
  const auto digits = [&](std::size_t most) {
    std::string d(rng() % (most + 1), '0');
    for (char& c : d) c = static_cast<char>('0' + (rng() % 3 == 0 ? 0 : rng() % 10));
    return d;
  };
  const std::string junk = "+-.eE0a x]";
  const auto describe = [](const std::expected<Value, nolvex::json::ReadError>& r) {
    if (!r) return "error: " + r.error().text();
    const Value& v = *r;
    std::string out = std::to_string(static_cast<int>(v.kind())) + " " + write_compact(v);
    if (v.kind() == nolvex::json::Kind::Float) {
      out += " bits " + std::to_string(std::bit_cast<std::uint64_t>(v.as_float()));
      out += v.has_short_decimal() ? " short " + std::to_string(v.short_decimal_exponent()) : " searched";
    }
    return out;
  };
  for (int i = 0; i < 300000; ++i) {
    std::string literal = rng() % 3 == 0 ? "-" : "";
    literal += rng() % 5 == 0 ? "0" + digits(1) : digits(22);
    if (rng() % 2 == 0) literal += "." + digits(22);
    if (rng() % 3 == 0) {
      literal += rng() % 2 == 0 ? "e" : "E";
      if (rng() % 2 == 0) literal += rng() % 2 == 0 ? "-" : "+";
      literal += digits(rng() % 4 == 0 ? 7 : 3);
    }
    if (rng() % 16 == 0) literal.insert(rng() % (literal.size() + 1), 1, junk[rng() % junk.size()]);
    if (literal.empty()) continue;
    const std::string array = "[" + literal + "]";
    const std::string checked = describe(parse(array));
    ASSERT_EQ(describe(parse(array + "         ")), checked) << literal;
    ASSERT_EQ(describe(parse(array + "\n        \n")), checked) << literal;
    ASSERT_EQ(describe(parse(array + std::string(64, ' '))), checked) << literal;  // read without looking for the end
  }
  // The edges of the one-pass reading: nineteen and twenty digits, the
  // integers' ends, -0, zeros, and exponents of four and five digits.
  for (const std::string literal :
       {"9999999999999999999", "10000000000000000000", "18446744073709551615", "18446744073709551616",
        "-9223372036854775808", "-9223372036854775809", "-0", "-0.0", "0.000", "0e5", "1.0e0000", "1e0400",
        "1e-0400", "1e00001", "1.5e+9999", "123456789.1234567890", "0.0000000000000000001234",
        "4.9406564584124654e-324", "2.2250738585072011e-308", "1.7976931348623157e308", "1.7976931348623159e308"}) {
    EXPECT_EQ(describe(parse("[" + literal + "]         ")), describe(parse("[" + literal + "]"))) << literal;
    EXPECT_EQ(describe(parse("[" + literal + "]" + std::string(64, ' '))), describe(parse("[" + literal + "]"))) << literal;
  }
}

TEST(JsonParse, StringsResolveEscapes) {
  EXPECT_EQ(parse(R"("a\"\\\/\b\f\n\r\tz")")->as_string(), "a\"\\/\b\f\n\r\tz");
  EXPECT_EQ(parse(R"("\u00e9\u20AC\ud83d\ude00")")->as_string(), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(parse(R"("\u0000")")->as_string(), std::string("\0", 1));
  // Long runs around escapes cross the word-at-a-time scan.
  const std::string long_run(37, 'x');
  EXPECT_EQ(parse("\"" + long_run + "\\n" + long_run + "\"")->as_string(),
            long_run + "\n" + long_run);
}

TEST(JsonParse, ObjectsSortByKeyBytesAndKeepTheLastRepeat) {
  auto v = *parse(R"({"b":1,"\u00e9":2,"A":3,"b":4,"a":5})");
  std::string keys;
  for (const auto& [k, _] : v.as_object()) keys += std::string(k.view()) + ";";
  EXPECT_EQ(keys, "A;a;b;\xC3\xA9;");
  EXPECT_EQ(*v.as_object().find("b"), Value(4));
  // Key order of the input does not matter to equality.
  EXPECT_EQ(*parse(R"({"x":[1,{"q":null,"p":true}],"w":"s"})"),
            *parse(R"({"w":"s","x":[1,{"p":true,"q":null}]})"));
}

TEST(JsonParse, LargeObjectSortIsStableForRepeats) {
  std::string text = "{";
  for (int i = 40; i > 0; --i) text += "\"k" + std::to_string(i % 30) + "\":" + std::to_string(i) + ",";
  text.back() = '}';
  auto v = *parse(text);
  EXPECT_EQ(v.as_object().size(), 30u);
  // k10 was written with 40, then with 10: the later one wins.
  EXPECT_EQ(*v.as_object().find("k10"), Value(10));
  EXPECT_EQ(*v.as_object().find("k29"), Value(29));
}

// A JSON string literal for raw key bytes, NUL and other control bytes escaped.
std::string key_literal(const std::string& key) {
  std::string out = "\"";
  for (const char c : key) {
    if (static_cast<unsigned char>(c) < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Keys around the 15 bytes kept inline, with NUL bytes where zero padding
// could be mistaken for key bytes, and bytes above 0x7F, in every input order
// the table gives: the parse must keep them in plain byte order, at the top
// and inside a nested object alike.
TEST(JsonParse, KeyOrderIsByteOrderAcrossInlineAndLongKeys) {
  using namespace std::string_literals;
  const std::vector<std::vector<std::string>> sets = {
      {"ab", "ab\0"s, "a", "", "ab\0\0"s, "b", "\0"s},
      {"abcdefghijklmn", "abcdefghijklmno", "abcdefghijklmnop", "abcdefghijklmno\0"s, "abcdefghijklmnoa",
       "abcdefghijklmnn"},
      {"abcdefgh", "abcdefgh\0"s, "abcdefg", "abcdefgi", "abcdefgg\xff", "abcdefgh\x01"},
      {"\xc3\xa9", "z", "\x7f", "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", "\xff"},
      {"a_long_key_that_spills_1", "a_long_key_that_spills_0", "a_long_key_that_spill", "a_long_key_that_spills"},
  };
  for (const auto& keys : sets) {
    std::vector<std::string> expected = keys;
    std::sort(expected.begin(), expected.end());
    for (const bool reversed : {false, true}) {
      std::vector<std::string> input = keys;
      if (reversed) std::reverse(input.begin(), input.end());
      std::string members;
      for (std::size_t i = 0; i < input.size(); ++i) {
        if (i != 0) members += ",";
        members += key_literal(input[i]) + ":" + std::to_string(i);
      }
      auto top = parse("{" + members + "}");
      auto nested_in = parse("[{\"x\":[{" + members + "}]}]");
      ASSERT_TRUE(top && nested_in);
      const Value& inner = nested_in->as_array()[0].as_object().find("x")->as_array()[0];
      for (const Value* v : {static_cast<const Value*>(&*top), &inner}) {
        std::vector<std::string> got;
        for (const auto& [k, _] : v->as_object()) got.emplace_back(k.view());
        EXPECT_EQ(got, expected) << members;
      }
    }
  }
}

// Repeated keys, short and long, in objects at every depth below the first:
// the last value of each wins and the others are gone.
TEST(JsonParse, RepeatedKeysInNestedObjectsKeepTheLast) {
  const std::string long_key = "a_key_longer_than_fifteen_bytes";
  const std::string text = "[{\"" + long_key + "\":1,\"k\":{\"" + long_key + "\":\"first long string value\",\"b\":2,\"" +
                           long_key + "\":\"second long string value\"},\"" + long_key + "\":3,\"k2\":[{\"z\":1,\"z\":2}]}]";
  EXPECT_EQ(nolvex::json::write_compact(*parse(text)),
            "[{\"" + long_key + "\":3,\"k\":{\"" + long_key + "\":\"second long string value\",\"b\":2},\"k2\":[{\"z\":2}]}]");
}

// Objects hold their whole subtree in one block; the layout must survive
// every mix of containers and long strings, at every depth to the limit, and
// staging that grows many times over within one object.
TEST(JsonParse, ObjectSubtreesRoundTrip) {
  const std::string long_string(40, 's');
  std::string deep = "1";
  for (int level = 125; level >= 1; --level) {
    deep = level % 2 == 0 ? "[\"" + long_string + "\",{},[]," + deep + "]"
                          : "{\"a_long_key_number_" + std::to_string(level) + "\":" + deep + ",\"b\":\"" +
                                long_string + "\",\"a\":[]}";
  }
  deep = "[" + deep + "]";
  std::string wide = "{\"z\":[";
  for (int i = 0; i < 5000; ++i) {
    if (i != 0) wide += ",";
    wide += "{\"n\":" + std::to_string(i) + ",\"text\":\"" + long_string + std::to_string(i) + "\",\"e\":\"\\n\"}";
  }
  wide += "],\"a\":\"" + long_string + "\"}";
  for (const std::string& text : {deep, wide}) {
    auto r = parse(text);
    ASSERT_TRUE(r) << r.error().text();
    auto again = parse(nolvex::json::write_compact(*r));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *r);
    EXPECT_EQ(nolvex::json::write_compact(*again), nolvex::json::write_compact(*r));
  }
  // The wide object's members sorted, its array in input order.
  auto r = parse(wide);
  const auto rows = r->as_object().find("z")->as_array();
  ASSERT_EQ(rows.size(), 5000u);
  EXPECT_EQ(nolvex::json::write_compact(rows[4999]),
            "{\"e\":\"\\n\",\"n\":4999,\"text\":\"" + long_string + "4999\"}");
}

// Objects drawn from a small pool of keys, so that key lists repeat, share a
// first key and a length while differing later, and repeat keys: every
// object must come out in key byte order with the last of a repeat, however
// the objects before it were ordered. Rows are objects at the top of an
// array, and objects nested in one.
TEST(JsonParse, RepeatedKeyListsOrderLikeAFreshSort) {
  const std::vector<std::string> pool = {"b", "a", "c", "ab", "a_key_longer_than_15", "\xc3\xa9", "b\u0001",
                                         "z", "abcdefgh2", "abcdefgh1"};
  std::uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  std::string rows = "[";
  std::string expected = "[";
  // Lists that differ only past their first word, or only in length.
  const std::vector<std::vector<std::size_t>> fixed = {{0, 9, 8}, {0, 8, 9}, {0, 9, 8}, {0, 3, 1}, {0, 1, 3},
                                                       {0, 3, 1, 2}, {0, 3, 1}, {0, 8, 8, 9}, {0, 8, 9, 9}};
  for (int row = 0; row < 400; ++row) {
    std::vector<std::pair<std::string, int>> members;
    // Fixed lists, then runs of one list, then mixtures.
    if (row < static_cast<int>(fixed.size())) {
      for (const std::size_t pick : fixed[static_cast<std::size_t>(row)]) {
        members.emplace_back(pool[pick], row * 10 + static_cast<int>(members.size()));
      }
    }
    const std::size_t n = members.empty() ? 1 + next() % 7 : 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t pick = row < 40 ? (row / 10 + i * 3) % pool.size() : next() % pool.size();
      members.emplace_back(pool[pick], row * 10 + static_cast<int>(i));
    }
    std::string text = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
      text += (i == 0 ? "" : ",") + key_literal(members[i].first) + ":" + std::to_string(members[i].second);
    }
    text += "}";
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::string want = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i].first == members[i + 1].first) continue;
      want += (want.size() == 1 ? "" : ",") + key_literal(members[i].first) + ":" + std::to_string(members[i].second);
    }
    want += "}";
    rows += (row == 0 ? "" : ",") + text;
    expected += (row == 0 ? "" : ",") + want;
  }
  rows += "]";
  expected += "]";
  EXPECT_EQ(nolvex::json::write_compact(*parse(rows)), expected);
  EXPECT_EQ(nolvex::json::write_compact(*parse("{\"rows\":" + rows + "}")), "{\"rows\":" + expected + "}");
}

// Short strings and keys of every length up to where they stop being inline,
// read from the middle of the text, from its last bytes and through escapes.
TEST(JsonParse, ShortStringsAtAnyDistanceFromTheEnd) {
  for (std::size_t n = 0; n <= 16; ++n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i);
    const std::string member = "{\"" + s + "\":\"" + s + "\"}";
    for (const std::string& text : {"\"" + s + "\"", "[\"" + s + "\"]", member, "[" + member + "," + member + "]",
                                    "[" + member + "]  ", "\"" + s + "\\n\"", "{\"" + s + "\\u0000\":\"\\t" + s + "\"}"}) {
      auto r = parse(text);
      ASSERT_TRUE(r) << text;
      std::string compact = text;
      while (compact.back() == ' ') compact.pop_back();
      EXPECT_EQ(nolvex::json::write_compact(*r), compact) << text;
    }
    const Value v = *parse("\"" + s + "\"");
    EXPECT_EQ(v.as_string(), s);
    EXPECT_EQ(v, Value(s));
  }
}

// The viewing parse reads the same values as the copying one, whatever
// holds its strings: long plain strings view the text, the rest are held as
// before. Among the documents, outermost arrays whose first kilobytes hold
// few commas and many after (their size guess is taken from those), and
// errors at the same places.
TEST(JsonParse, ViewingParseReadsTheSameValues) {
  const std::string long_text(300, 'w');
  std::string sparse_then_dense = "[\"" + std::string(5000, 's') + "\"";
  for (int i = 0; i < 20000; ++i) sparse_then_dense += "," + std::to_string(i % 7);
  sparse_then_dense += "]";
  std::string dense_then_sparse = "[";
  for (int i = 0; i < 3000; ++i) dense_then_sparse += std::to_string(i % 7) + ",";
  for (int i = 0; i < 40; ++i) dense_then_sparse += "\"" + long_text + "\\n" + long_text + "\",";
  dense_then_sparse += "\"end\"]";
  std::string rows = "[";
  for (int i = 0; i < 500; ++i) {
    rows += std::string(i == 0 ? "" : ", ") + "{\"id\":" + std::to_string(i) + ",\"title\":\"a title of row " +
            std::to_string(i) + "\",\"body\":\"" + long_text.substr(0, static_cast<std::size_t>(i % 300)) +
            (i % 9 == 0 ? "\\t" : "") + "\",\"tags\":[\"" + long_text + "\",\"t\"],\"a_key_longer_than_15\":{}}";
  }
  rows += "]";
  const std::vector<std::string> docs = {
      sparse_then_dense,
      dense_then_sparse,
      rows,
      "{\"rows\":" + rows + ",\"z\":\"" + long_text + "\"}",
      "\"" + long_text + "\"",
      "[[\"" + long_text + "\",[\"" + long_text + "\\u00e9\"]],\"x\"]",
  };
  for (const std::string& text : docs) {
    const auto copied = parse(text);
    const auto viewed = nolvex::json::parse_viewing(text);
    ASSERT_TRUE(copied) << copied.error().text();
    ASSERT_TRUE(viewed) << viewed.error().text();
    EXPECT_EQ(*viewed, *copied);
    EXPECT_EQ(nolvex::json::write_compact(*viewed), nolvex::json::write_compact(*copied));
    const Value copy = *viewed;
    EXPECT_EQ(copy, *copied);
  }
  for (const std::string& text : {"[\"" + long_text + "\",]", "{\"k\":\"" + long_text + "\"", "[\"" + long_text}) {
    const auto copied = parse(text);
    const auto viewed = nolvex::json::parse_viewing(text);
    ASSERT_FALSE(copied);
    ASSERT_FALSE(viewed);
    EXPECT_EQ(viewed.error().text(), copied.error().text());
  }
}

// The text a viewing parse writes of an outermost array of strings read
// without escapes is that array's compact text, with each string's closing
// quote and the strings' lengths; any other outermost value, an escape, an
// element of another kind anywhere, or a failed parse leaves it unwritten.
// Among the arrays, strings of 32 and 33 bytes (the edge of the block
// copies), strings ending near the text's end, and one that starts with a
// long string and goes on with many short ones, whose guess of its length
// is too low.
TEST(JsonParse, ViewingParseWritesARootArrayOfPlainStrings) {
  const std::string s32(32, 'p');
  const std::string s33(33, 'q');
  const std::string s200(200, 'r');
  std::string long_then_short = "[\"" + std::string(5000, 's') + "\"";
  std::string long_then_short_compact = long_then_short;
  for (int i = 0; i < 20000; ++i) {
    long_then_short += ", \"" + std::to_string(i % 7) + "\"";
    long_then_short_compact += ",\"" + std::to_string(i % 7) + "\"";
  }
  long_then_short += "]";
  long_then_short_compact += "]";
  struct Case {
    std::string doc;
    std::string written;  // empty for none
  };
  const std::vector<Case> cases = {
      {"[\"a\"]", "[\"a\"]"},
      {" [ \"a\" , \"\" ,\"bcd\"\n] ", "[\"a\",\"\",\"bcd\"]"},
      {"[\"" + s32 + "\", \"" + s33 + "\",\"" + s200 + "\", \"x\"]",
       "[\"" + s32 + "\",\"" + s33 + "\",\"" + s200 + "\",\"x\"]"},
      {"[\"" + s33 + "\"]", "[\"" + s33 + "\"]"},
      {"[\"caf\xc3\xa9\", \"\xe2\x82\xac\"]", "[\"caf\xc3\xa9\",\"\xe2\x82\xac\"]"},
      {long_then_short, long_then_short_compact},
      {"[]", ""},
      {"[\"a\\n\"]", ""},
      {"[\"a\", \"b\\u00e9\"]", ""},
      {"[\"a\", 1]", ""},
      {"[1, \"a\"]", ""},
      {"[\"a\", [\"b\"]]", ""},
      {"[\"a\", {\"b\": \"c\"}]", ""},
      {"[\"a\", null]", ""},
      {"{\"a\": [\"b\"]}", ""},
      {"\"abc\"", ""},
  };
  for (const Case& c : cases) {
    nolvex::json::PlainStringsText written;
    const auto viewed = nolvex::json::parse_viewing(c.doc, written);
    const auto copied = parse(c.doc);
    ASSERT_TRUE(viewed) << c.doc;
    EXPECT_EQ(*viewed, *copied) << c.doc;
    ASSERT_EQ(written.text, c.written) << c.doc;
    if (c.written.empty()) {
      EXPECT_EQ(written.count, 0u) << c.doc;
      continue;
    }
    EXPECT_EQ(written.text, nolvex::json::write_compact(*copied));
    const auto strings = copied->as_array();
    ASSERT_EQ(written.count, strings.size()) << c.doc;
    std::array<std::size_t, nolvex::json::PlainStringsText::kMostShort + 1> short_lengths{};
    std::vector<std::size_t> other_lengths;
    std::size_t start = 2;
    for (std::size_t i = 0; i < strings.size(); ++i) {
      const std::string_view text = strings[i].as_string();
      ASSERT_EQ(written.ends[i], start + text.size()) << c.doc << " " << i;
      start += text.size() + 3;
      if (text.size() <= nolvex::json::PlainStringsText::kMostShort) {
        ++short_lengths[text.size()];
      } else {
        other_lengths.push_back(text.size());
      }
    }
    EXPECT_EQ(written.short_lengths, short_lengths) << c.doc;
    EXPECT_EQ(written.other_lengths, other_lengths) << c.doc;
  }
  for (const std::string doc : {"[\"a\",]", "[\"a\"", "[\"a\" \"b\"]"}) {
    nolvex::json::PlainStringsText written;
    ASSERT_FALSE(nolvex::json::parse_viewing(doc, written)) << doc;
    EXPECT_EQ(written.count, 0u) << doc;
    EXPECT_TRUE(written.text.empty()) << doc;
  }
}

}  // namespace
