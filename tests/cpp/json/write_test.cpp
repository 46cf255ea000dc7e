#include "json/write.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "json/parse.hpp"

namespace {

using nolvex::json::append_float_text;
using nolvex::json::float_text;
using nolvex::json::parse;
using nolvex::json::Value;
using nolvex::json::write_compact;

std::string round_trip(const std::string& text) {
  auto r = parse(text);
  if (!r) return "error: " + r.error().text();
  return write_compact(*r);
}

TEST(JsonWrite, CompactRoundTrips) {
  const std::pair<std::string, std::string> cases[] = {
      {" [ 1 , { } , [ ] , \"\" ] ", "[1,{},[],\"\"]"},
      {R"({"b":[true,false,null],"a":{"d":1,"c":2}})", R"({"a":{"c":2,"d":1},"b":[true,false,null]})"},
      {R"({"b":1,"a":2,"b":3})", R"({"a":2,"b":3})"},
      // integers
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"[0,-1,42]", "[0,-1,42]"},
      // integers past 64 bits keep their digits, at any depth of objects
      {"18446744073709551616", "18446744073709551616"},
      {"-9223372036854775809", "-9223372036854775809"},
      {"[98765432109876543210,98765432109876543211]", "[98765432109876543210,98765432109876543211]"},
      {R"({"id":98765432109876543210,"n":{"m":[-123456789012345678901234567890]}})",
       R"({"id":98765432109876543210,"n":{"m":[-123456789012345678901234567890]}})"},
      // floats
      {"1e20", "1e+20"},
      {"-0", "-0.0"},
      {"-0.0", "-0.0"},
      {"0.0", "0.0"},
      {"1e3", "1000.0"},
      {"1E2", "100.0"},
      {"123.456", "123.456"},
      {"0.1", "0.1"},
      {"1e-5", "0.00001"},
      {"1.25e-5", "0.0000125"},
      {"1e15", "1000000000000000.0"},
      {"1e16", "1e+16"},
      {"1.5e16", "1.5e+16"},
      {"1e-6", "1e-6"},
      {"1.5e-7", "1.5e-7"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"5e-324", "5e-324"},
      {"2.2250738585072014e-308", "2.2250738585072014e-308"},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"1e400", "error: number out of range at line 1 column 5"},
      // strings: escapes, 0x7F and non-ASCII raw, the slash unescaped
      {R"("\/\u007f\u00e9")", "\"/\x7F\xC3\xA9\""},
      {R"("q\"b\\")", R"("q\"b\\")"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(round_trip(in), out) << in;
}

TEST(JsonWrite, EscapesEveryControlByte) {
  std::string in = "\"";
  std::string raw;
  for (int c = 0; c < 0x20; ++c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", c);
    in += buf;
    raw.push_back(static_cast<char>(c));
  }
  in += "\"";
  const std::string expected =
      R"("\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f)"
      R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f")";
  EXPECT_EQ(round_trip(in), expected);
  std::string direct;
  nolvex::json::write_string(raw, direct);
  EXPECT_EQ(direct, expected);
  // Keys take the same escapes.
  EXPECT_EQ(round_trip(R"({"a\tb":1})"), R"({"a\tb":1})");
}

TEST(JsonWrite, FloatLayout) {
  const std::pair<double, std::string> cases[] = {
      {1000.0, "1000.0"}, {-0.0, "-0.0"}, {0.0, "0.0"},     {0.00001, "0.00001"},
      {1e16, "1e+16"},    {1e-6, "1e-6"}, {1.5e-7, "1.5e-7"}, {-2.5, "-2.5"},
      {123456789012345.6, "123456789012345.6"}, {1e100, "1e+100"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(float_text(v), text) << text;
  // Without the plus sign, as the reader's messages write floats.
  std::string s;
  append_float_text(1.8446744073709552e19, s, false);
  EXPECT_EQ(s, "1.8446744073709552e19");
  s.clear();
  append_float_text(1e-7, s, false);
  EXPECT_EQ(s, "1e-7");
  EXPECT_EQ(float_text(std::nan("")), "null");
}

TEST(JsonWrite, DeepValueWritesWithoutRecursion) {
  Value v(1);
  for (int i = 0; i < 100000; ++i) {
    nolvex::json::Array a;
    a.push_back(std::move(v));
    v = Value(std::move(a));
  }
  const std::string text = write_compact(v);
  EXPECT_EQ(text.size(), 200001u);
  EXPECT_EQ(text.substr(99998, 5), "[[1]]");
  // Unwind by hand: the variant's own destructor would recurse.
  while (v.is_array() && !v.as_array().empty()) {
    Value inner = std::move(v.as_array()[0]);
    v = std::move(inner);
  }
}

// The writer's escapes, one byte at a time.
std::string reference_literal(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  return out + "\"";
}

// Short strings are tested a word at a time: every byte value at every
// position of every length up to the vector step, each way of writing and
// measuring.
TEST(JsonWrite, ShortStringsFindEveryByteThatNeedsAnEscape) {
  std::string raw(40, '\0');
  for (std::size_t n = 1; n <= 17; ++n) {
    for (std::size_t at = 0; at < n; ++at) {
      for (int c = 0; c < 256; ++c) {
        std::string text(n, 'a');
        text[at] = static_cast<char>(c);
        const std::string expected = reference_literal(text);
        std::string appended = "x";
        nolvex::json::write_string(text, appended);
        ASSERT_EQ(appended, "x" + expected) << n << " " << at << " " << c;
        ASSERT_EQ(nolvex::json::string_literal_length(text), expected.size()) << n << " " << at << " " << c;
        char* end = nolvex::json::write_string_unchecked(text, raw.data());
        ASSERT_EQ(std::string_view(raw.data(), static_cast<std::size_t>(end - raw.data())), expected);
      }
    }
  }
  std::string empty;
  nolvex::json::write_string("", empty);
  EXPECT_EQ(empty, "\"\"");
}

TEST(JsonWrite, LongStringsWithEscapesAreWrittenWhole) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "row " + std::to_string(i) + ",\t\"q\"\\\x01\n";
  std::string out = "[";
  nolvex::json::write_string(text, out);
  EXPECT_EQ(out, "[" + reference_literal(text));
}

// Texts long enough to be measured before they are written, sixteen bytes a
// step: escapes sparse and dense, side by side, in the step-sized tail and at
// either end, every special byte among bytes of every other value. A string
// with room for the longest literal already is written into unmeasured; one
// with a byte less takes the measure.
TEST(JsonWrite, MeasuredStringsEscapeEveryByteAtEveryStep) {
  std::mt19937_64 rng(11);
  std::string specials = "\"\\";
  for (int c = 0; c < 0x20; ++c) specials.push_back(static_cast<char>(c));
  std::vector<std::string> texts;
  for (const std::size_t len : {4096u, 4097u, 4111u, 4112u, 4113u, 5000u}) {
    for (const unsigned per_mille : {1u, 100u, 500u, 1000u}) {
      std::string text(len, '\0');
      for (char& c : text) {
        c = rng() % 1000 < per_mille ? specials[rng() % specials.size()] : static_cast<char>(0x20 + rng() % 0xE0);
      }
      texts.push_back(std::move(text));
    }
  }
  for (std::size_t from_end = 1; from_end <= 33; ++from_end) {
    std::string text(4100, 'p');
    text[text.size() - from_end] = '\n';
    texts.push_back(text);
    text[0] = '\x1f';
    texts.push_back(std::move(text));
  }
  std::string raw;
  for (const std::string& text : texts) {
    const std::string expected = reference_literal(text);
    std::string appended = "x";
    nolvex::json::write_string(text, appended);
    ASSERT_EQ(appended, "x" + expected) << text.size();
    const std::size_t first = text.find_first_of(specials);
    for (const std::size_t short_by : {0, 1}) {
      if (first == std::string::npos) break;
      std::string roomy = "x";
      roomy.reserve(1 + first + 6 * (text.size() - first) + 2 - short_by);
      nolvex::json::write_string(text, roomy);
      ASSERT_EQ(roomy, "x" + expected) << text.size() << " " << short_by;
    }
    EXPECT_EQ(nolvex::json::string_literal_length(text), expected.size());
    raw.assign(expected.size(), '\0');
    char* end = nolvex::json::write_string_unchecked(text, raw.data());
    ASSERT_EQ(std::string_view(raw.data(), static_cast<std::size_t>(end - raw.data())), expected);
  }
}

// Measured sizes hold the write; without escapes and numbers they are exact,
// and a counted length always is.
TEST(JsonWrite, CompactSizeAndUncheckedWrites) {
  const char* texts[] = {
      "null", "true", "false", "0", "18446744073709551615", "-9223372036854775808", "-1", "[]", "{}",
      R"("")", R"("plain")", R"({"b":[1,{"d":null,"c":"x"}],"a":[[],{}]})",
      R"(["a\"b","\u0001",{"k\n":"v"}])", R"([1.5,-1e-300,1e300,0.1])",
      R"([123456789012345678901234567890123456789012345678901234567890,{"a":-99999999999999999999}])",
      R"(["a string of more than sixteen bytes\twith\"escapes\u001f",1e16,-0.0,0.00001,1.5e-7])",
      // Member keys of every kind: empty, 15 and 16 bytes, escaped, beyond ASCII.
      R"({"":1,"a":{"key_of_15_bytes":{"key_of_16_bytes_":[{"q\"":2,"\u00e9":3,"\u0001":4}]}},"z":{"b":{}}})",
  };
  for (const char* text : texts) {
    const auto value = parse(text);
    ASSERT_TRUE(value) << text;
    const std::string written = write_compact(*value);
    const nolvex::json::CompactSize size = nolvex::json::compact_size(*value);
    EXPECT_LE(written.size(), size.room()) << text;
    EXPECT_EQ(nolvex::json::compact_length(*value), written.size()) << text;
    const bool plain = written.find_first_of("\\0123456789") == std::string::npos;
    if (plain) {
      EXPECT_EQ(written.size(), size.plain) << text;
    }
    std::string raw(size.room(), '\0');
    char* end = nolvex::json::write_compact_unchecked(*value, raw.data());
    EXPECT_EQ(std::string_view(raw.data(), static_cast<std::size_t>(end - raw.data())), written) << text;
  }
}

// Integers are written eight digits a store: every digit count, either side
// of each power of ten and of two, reads as the library writes it.
TEST(JsonWrite, IntegersOfEveryDigitCount) {
  const auto library = [](auto v) {
    char buf[24];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  };
  std::vector<std::uint64_t> values = {0, std::numeric_limits<std::uint64_t>::max()};
  for (std::uint64_t p = 1, k = 0; k < 20; ++k, p *= 10) values.insert(values.end(), {p - 1, p, p + 1, 9 * p});
  for (int k = 0; k < 64; ++k) values.insert(values.end(), {(std::uint64_t{1} << k) - 1, std::uint64_t{1} << k});
  std::mt19937_64 rng(11);
  for (int i = 0; i < 20000; ++i) values.push_back(rng() >> (rng() % 64));
  for (const std::uint64_t u : values) {
    ASSERT_EQ(write_compact(Value(u)), library(u)) << u;
    const auto i = static_cast<std::int64_t>(u);
    ASSERT_EQ(write_compact(Value(i)), library(i)) << i;
    // The number writer takes unsigned integers by a way of their own.
    char room[nolvex::json::kNumberRoom];
    ASSERT_EQ(std::string(room, nolvex::json::write_number_unchecked(Value(u), room)), library(u)) << u;
    ASSERT_EQ(std::string(room, nolvex::json::write_number_unchecked(Value(i), room)), library(i)) << i;
  }
  EXPECT_EQ(write_compact(Value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
}

// A double's text reads back as that double, with the library's shortest digits.
TEST(JsonWrite, FloatsKeepTheirShortestDigits) {
  const auto digits_of = [](std::string text) {
    if (const auto e = text.find('e'); e != std::string::npos) text.resize(e);
    std::string digits;
    for (const char c : text) {
      if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return digits;
  };
  std::mt19937_64 rng(12);
  for (int i = 0; i < 20000; ++i) {
    const double d = std::bit_cast<double>(rng());
    if (!std::isfinite(d) || d == 0.0) continue;
    const std::string text = float_text(d);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), d) << text;
    char buf[32];
    const std::string shortest(buf, std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr);
    ASSERT_EQ(digits_of(text), digits_of(shortest)) << text << " " << shortest;
  }
}

// The layout of every double, built here from the library's shortest
// scientific digits by the rules the header states: positional from 1e-5 up
// to below 1e16, with ".0" after a whole number; exponent form elsewhere.
std::string layout_of_library_digits(double d, bool plus_exponent) {
  char buf[32];
  const char* end = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific).ptr;
  const std::string text(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e_at = text.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e_at; ++i) {
    if (text[i] != '.') digits += text[i];
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int e = std::stoi(text.substr(e_at + 1));
  const auto n = static_cast<int>(digits.size());
  std::string out = std::signbit(d) ? "-" : "";
  if (e >= -5 && e <= 15) {
    if (e < 0) return out + "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + digits;
    if (n <= e + 1) return out + digits + std::string(static_cast<std::size_t>(e + 1 - n), '0') + ".0";
    return out + digits.substr(0, static_cast<std::size_t>(e + 1)) + "." + digits.substr(static_cast<std::size_t>(e + 1));
  }
  out += digits.substr(0, 1);
  if (n > 1) out += "." + digits.substr(1);
  out += "e";
  out += e < 0 ? "-" : (plus_exponent ? "+" : "");
  return out + std::to_string(std::abs(e));
}

TEST(JsonWrite, FloatLayoutAgreesWithTheLibraryDigits) {
  std::vector<double> values = {0.0, -0.0, 5e-324, -5e-324, std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(), 1e22, 1e23, 9007199254740993.0};
  // Either side of the switches between the two forms, at every digit count.
  for (int e = -8; e <= 18; ++e) {
    for (const double m : {1.0, 1.5, 9.999999999999998, 1.2345678901234567, 3.0000000000000004}) {
      const double v = m * std::pow(10.0, e);
      values.insert(values.end(), {v, -v, std::nextafter(v, 0.0), std::nextafter(v, HUGE_VAL)});
    }
  }
  std::mt19937_64 rng(13);
  for (int i = 0; i < 100000; ++i) {
    values.push_back(std::bit_cast<double>(rng()));
    // Magnitudes near the positional range, with few or many digits.
    const double v = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 120) - 110);
    values.insert(values.end(), {v, std::round(v * 1e3) / 1e3});
  }
  for (const double v : values) {
    if (!std::isfinite(v)) continue;
    ASSERT_EQ(float_text(v), layout_of_library_digits(v, true)) << std::hexfloat << v;
    char room[nolvex::json::kNumberRoom];
    ASSERT_EQ(std::string(room, nolvex::json::write_number_unchecked(Value(v), room)),
              layout_of_library_digits(v, true))
        << std::hexfloat << v;
    std::string s;
    append_float_text(v, s, false);
    ASSERT_EQ(s, layout_of_library_digits(v, false)) << std::hexfloat << v;
  }
}

// A float read from a short literal is written from the exponent the parse
// kept, without the search for its digits: the text must be the one the
// search gives for the same double, whatever the literal looked like.
TEST(JsonWrite, FloatsFromShortLiteralsWriteAsTheirDoubles) {
  std::vector<std::string> literals = {
      "0.5",       "1.0",         "-1.0",         "100.0",       "1e2",          "1E+2",        "2.50",
      "0.000123",  "1.2300e-4",   "0.00001",      "0.000001",    "1e-5",         "1e-6",        "1e15",
      "1e16",      "9.99e15",     "999999999999999.0",           "123456789012345.6",           "1e22",
      "1e23",      "1e-22",       "1e-23",        "123456789012345e22",          "999999999999999e-22",
      "1234567890123456",         "12345678901234567",           "0.30000000000000004",         "5e-324",
      "2.2250738585072014e-308",  "1.7976931348623157e308",      "4.9e-324",     "-0.0",        "0.0",
      "7.0e0",     "70e-1",       "0.7e1",        "1000000000000000000000e-20",  "9007199254740993.0",
  };
  std::mt19937_64 rng(14);
  const auto digit = [&] { return static_cast<char>('0' + rng() % 10); };
  for (int i = 0; i < 200000; ++i) {
    std::string text = rng() % 4 == 0 ? "-" : "";
    const int whole = static_cast<int>(rng() % 10);
    const int fraction = static_cast<int>(rng() % 12);
    text += whole == 0 ? std::string("0") : std::string(1, static_cast<char>('1' + rng() % 9));
    for (int k = 1; k < whole; ++k) text += digit();
    if (fraction > 0 || rng() % 2 == 0) {
      text += '.';
      text += digit();
      for (int k = 1; k < fraction; ++k) text += digit();
      if (rng() % 8 == 0) text += "00";
    }
    if (rng() % 3 == 0) text += "e" + std::to_string(static_cast<int>(rng() % 60) - 30);
    literals.push_back(text);
  }
  std::size_t short_ones = 0;
  for (const std::string& literal : literals) {
    const auto parsed = parse("[" + literal + "]");
    ASSERT_TRUE(parsed) << literal;
    const Value& v = parsed->as_array()[0];
    if (!v.is_number() || v.is_integer()) continue;
    short_ones += v.has_short_decimal() ? 1 : 0;
    const double d = std::strtod(literal.c_str(), nullptr);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(v.as_float()), std::bit_cast<std::uint64_t>(d)) << literal;
    ASSERT_EQ(write_compact(v), float_text(d)) << literal;
    // Copies keep the exponent, and the unchecked and growing writers use it too.
    const Value copy = v;
    EXPECT_EQ(copy.has_short_decimal(), v.has_short_decimal());
    char room[nolvex::json::kMaxFloatText];
    ASSERT_EQ(std::string(room, nolvex::json::write_compact_unchecked(copy, room)), float_text(d)) << literal;
    char number_room[nolvex::json::kNumberRoom];
    ASSERT_EQ(std::string(number_room, nolvex::json::write_number_unchecked(copy, number_room)), float_text(d))
        << literal;
  }
  // Most random literals are short enough to be their own shortest decimal.
  EXPECT_GT(short_ones, literals.size() / 2);
  const auto one = [](const char* text) { return parse(text)->as_array()[0]; };
  EXPECT_TRUE(one("[0.5]").has_short_decimal());
  EXPECT_TRUE(one("[123456789012345e22]").has_short_decimal());
  EXPECT_FALSE(one("[1234567890123456]").has_short_decimal());  // an integer
  EXPECT_FALSE(one("[1234567890123456.0]").has_short_decimal());  // sixteen digits
  EXPECT_FALSE(one("[1e23]").has_short_decimal());
  EXPECT_FALSE(one("[1e-23]").has_short_decimal());
  EXPECT_FALSE(one("[0.0]").has_short_decimal());
  EXPECT_FALSE(Value(0.5).has_short_decimal());
  EXPECT_FALSE(Value::float_with_short_decimal(0.5, false, -1).has_short_decimal());
  EXPECT_EQ(Value(0.5), one("[0.5]"));
}

// A float whose literal is its text is copied from the parsed text: every
// copy must be the text the writer lays out. Literals of random doubles in
// the forms other writers print them (ours, an exponent of two digits with
// either letter, %.15g to %.17g, %.17e, three decimals), and edges: tiny
// and huge magnitudes, integers as floats, trailing zeros, zeros after
// "0.", both ends of the positional layout. Each is also read alone at the
// very end of a text, where the copy may not read past it.
TEST(JsonWrite, FloatLiteralsCopiedFromTheTextAreTheirText) {
  using nolvex::json::kNumberRoom;
  using nolvex::json::write_number_unchecked;
  std::vector<std::string> literals = {
      "0.7546", "-952620607.354192", "-1.3480966231238273e-06", "1e+16", "1E16", "1e-7", "12.0", "100.0",
      "1.5e-10", "0.00001", "0.000012", "0.30000000000000004", "1234567890123456.0", "1.7976931348623157e308",
      "1.50", "1.0e-07", "0.00000123", "1e5", "0.3000000000000000444", "12345678901234567.0", "9007199254740993.0",
      "5e-324", "4.9e-324", "2.2250738585072014e-308", "-0.0", "0.5", "1024.0", "123456789012345678.5",
      "1.2345678901234567E-0007", "999999999999999.9", "9999999999999998.0", "0.0001", "1e15", "1.5e15"};
  std::mt19937_64 rng(25);
  for (int i = 0; i < 60000; ++i) {
    double v = std::bit_cast<double>(rng());
    if (i % 4 == 1) v = std::uniform_real_distribution<double>(-1e9, 1e9)(rng);
    if (i % 4 == 2) v = std::normal_distribution<double>(0, 1e-6)(rng);
    if (i % 4 == 3) v = std::round(std::uniform_real_distribution<double>(-1, 1)(rng) * 1e4) / 1e4;
    if (!std::isfinite(v)) continue;
    const std::string ours = float_text(v);
    literals.push_back(ours);
    if (const auto e = ours.find('e'); e != std::string::npos) {
      std::string power = ours.substr(e + 1);
      const bool negative = power[0] == '-';
      if (power[0] == '-' || power[0] == '+') power.erase(0, 1);
      if (power.size() < 2) power.insert(0, "0");
      literals.push_back(ours.substr(0, e) + (negative ? "e-" : "e+") + power);
      literals.push_back(ours.substr(0, e) + (negative ? "E-" : "E") + power);
    }
    char text[64];
    for (const int precision : {15, 16, 17}) {
      std::snprintf(text, sizeof text, "%.*g", precision, v);
      literals.emplace_back(text);
    }
    std::snprintf(text, sizeof text, "%.17e", v);
    literals.emplace_back(text);
    if (std::fabs(v) < 1e15) {
      std::snprintf(text, sizeof text, "%.3f", v);
      literals.emplace_back(text);
    }
  }
  std::string text = "[";
  for (std::size_t i = 0; i < literals.size(); ++i) text += (i == 0 ? "" : i % 2 ? ", " : ",") + literals[i];
  text += "]";
  const auto parsed = parse(text);
  ASSERT_TRUE(parsed);
  const auto written = [](const Value& v, std::string_view source) {
    char room[kNumberRoom];
    return std::string(room, source.empty() ? write_number_unchecked(v, room) : write_number_unchecked(v, room, source));
  };
  std::size_t copied = 0;
  for (std::size_t i = 0; i < literals.size(); ++i) {
    const Value& v = parsed->as_array()[i];
    copied += v.literal_mark() != 0 ? 1 : 0;
    const std::string text_of_double = v.is_integer() ? written(v, {}) : float_text(v.as_float());
    ASSERT_EQ(written(v, text), text_of_double) << literals[i];
    ASSERT_EQ(written(v, {}), text_of_double) << literals[i];
    if (i % 7 == 0) {
      const std::string alone = "[" + literals[i] + "]";
      ASSERT_EQ(written(parse(alone)->as_array()[0], alone), text_of_double) << literals[i];
    }
  }
  EXPECT_GT(copied, literals.size() / 3);
  // Which literals are their text (read in one pass: with room after them);
  // copies keep the mark, and equality ignores it.
  // Near the text's end and far from it (each its own reading).
  for (const std::string& after : {std::string(",        1]"), "," + std::string(64, ' ') + "1]"}) {
    const auto one = [&](const char* t) { return parse("[" + std::string(t) + after)->as_array()[0]; };
    for (const char* t : {"0.7546", "-952620607.354192", "-1.3480966231238273e-06", "1E16", "12.0", "0.00001",
                          "0.30000000000000004", "1234567890123456.0", "1.7976931348623157e308"}) {
      EXPECT_NE(Value(one(t)).literal_mark(), 0) << t;
    }
    for (const char* t : {"1.50", "1.0e-07", "0.00000123", "1e5", "0.3000000000000000444", "12345678901234567.0",
                          "9007199254740993.0", "5e-324", "2.2250738585072014e-308", "-0.0", "1e15", "15"}) {
      EXPECT_EQ(one(t).literal_mark(), 0) << t;
    }
  }
  EXPECT_EQ(parse("[0.7546]")->as_array()[0].literal_mark(), 0);  // read near the end: no mark
  EXPECT_EQ(parse("[0.7546,        1]")->as_array()[0], Value(0.7546));
  EXPECT_EQ(Value(0.7546).literal_mark(), 0);
}

// An unchecked write fits the room that compact_size gives, even for the
// shortest scalars, whose digits are stored eight bytes at a time.
TEST(JsonWrite, UncheckedScalarsStayInTheirRoom) {
  std::vector<Value> values = {Value(std::uint64_t{0}), Value(std::int64_t{-1}), Value(7.0), Value(-0.0),
                               Value(1e-7), Value(-1.2345678901234567e-308), Value(1e300),
                               Value(std::numeric_limits<std::int64_t>::min()),
                               Value(std::numeric_limits<std::uint64_t>::max()),
                               // Floats that are not laid out as floats: written as null, and as their literal.
                               Value(HUGE_VAL), Value(-HUGE_VAL), Value(std::nan("")),
                               Value::big_integer("-123456789012345678901234567890")};
  for (std::uint64_t p = 1; p < 100000000000ULL; p *= 10) values.push_back(Value(p));
  for (const Value& v : values) {
    const std::size_t room = nolvex::json::compact_size(v).room();
    const auto block = std::make_unique<char[]>(room);  // exact, so that a store past it is caught
    char* end = nolvex::json::write_compact_unchecked(v, block.get());
    EXPECT_EQ(std::string(block.get(), end), write_compact(v));
    // The number writer lays floats out in place, in the room it names.
    const auto number_block = std::make_unique<char[]>(nolvex::json::kNumberRoom);
    end = nolvex::json::write_number_unchecked(v, number_block.get());
    EXPECT_EQ(std::string(number_block.get(), end), write_compact(v));
  }
}

// A text that gives exactly the room asked for, in a new block each time, so
// every piece of a write makes it grow, and a piece written at a stale place
// is caught by the sanitizers or by the text it leaves.
class TightText final : public nolvex::json::GrowingText {
 public:
  explicit TightText(std::string_view before) : data_(new char[before.size()]), size_(before.size()) {
    std::memcpy(data_.get(), before.data(), before.size());
    end = data_.get() + size_;
  }
  char* grow(char* at, std::size_t bytes) override {
    const std::size_t used = static_cast<std::size_t>(at - data_.get());
    EXPECT_LT(static_cast<std::size_t>(end - at), bytes);
    auto bigger = std::make_unique<char[]>(used + bytes);
    std::memcpy(bigger.get(), data_.get(), used);
    data_ = std::move(bigger);
    size_ = used + bytes;
    end = data_.get() + size_;
    ++grown_;
    return data_.get() + used;
  }
  char* start() const { return data_.get(); }
  char* after_prefix(std::size_t n) const { return data_.get() + n; }
  std::size_t grown() const { return grown_; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_;
  std::size_t grown_ = 0;
};

TEST(JsonWrite, GrowingWritesAskForRoomAsTheyGo) {
  std::string long_text;
  for (int i = 0; i < 700; ++i) long_text += "cell " + std::to_string(i) + (i % 5 == 0 ? "\\\"\\\\\\n" : " ");
  const std::string texts[] = {
      "null", "[]", "{}", R"("")", "-9223372036854775808", R"([1.5,-1e-300,1e300,0.1,-0.0,1e16])",
      R"({"b":[1,{"d":null,"c":"x"}],"a":[[],{}]})", R"(["a\"b","\u0001",{"k\n":"v"}])",
      R"([123456789012345678901234567890123456789012345678901234567890,true,false])",
      R"({"":1,"a":{"key_of_15_bytes":{"key_of_16_bytes_":[{"q\"":2,"\u00e9":3,"\u0001":4}]}},"z":{"b":{}}})",
      "[\"" + long_text + "\",{\"" + long_text + "\":[\"" + long_text + "\"]}]",
  };
  for (const std::string& text : texts) {
    const auto value = parse(text);
    ASSERT_TRUE(value) << text;
    const std::string written = write_compact(*value);
    TightText room("[,");
    char* end = nolvex::json::write_compact_growing(*value, room.after_prefix(2), room);
    EXPECT_GT(room.grown(), 0u) << text;
    EXPECT_EQ(std::string_view(room.start(), static_cast<std::size_t>(end - room.start())), "[," + written)
        << text;
  }
}

// The compact text of `v` by a plain recursive walk, strings and keys with
// the reference escapes and other scalars as the writer puts them alone.
std::string reference_compact(const Value& v) {
  if (v.is_string()) return reference_literal(v.as_string());
  if (v.is_array()) {
    std::string out = "[";
    for (const Value& e : v.as_array()) {
      if (out.size() > 1) out += ',';
      out += reference_compact(e);
    }
    return out + "]";
  }
  if (v.is_object()) {
    std::string out = "{";
    for (const auto& [key, member] : v.as_object()) {
      if (out.size() > 1) out += ',';
      out += reference_literal(key) + ":" + reference_compact(member);
    }
    return out + "}";
  }
  return write_compact(v);
}

// Containers of every shape, nested at random: empty ones, scalars before,
// between and after containers, keys and strings inside a value's own bytes
// and held elsewhere, with and without bytes to escape.
Value random_tree(std::mt19937& rng, int depth) {
  static const std::string texts[] = {
      "", "a", "ab", "key", "GET", "q\"", "k\n", "\x01", "caf\xc3\xa9", "back\\slash", "fourteen bytes",
      "fifteen bytes!!", "sixteen bytes!!!", "a text of more than thirty-two bytes, held apart",
      std::string("nul\0", 4), "tab\tin the middle of a longer text"};
  const auto text = [&] { return texts[rng() % std::size(texts)]; };
  const unsigned pick = rng() % 10;
  if (depth <= 0 || pick < 4) {
    switch (rng() % 6) {
      case 0: return Value(nullptr);
      case 1: return Value(rng() % 2 == 0);
      case 2: return Value(static_cast<std::int64_t>(rng()) - (1 << 30));
      case 3: return Value(static_cast<double>(rng() % 1000) / 8.0);
      default: return Value(text());
    }
  }
  const std::size_t n = rng() % 5;
  if (pick < 7) {
    nolvex::json::Array a;
    for (std::size_t i = 0; i < n; ++i) a.push_back(random_tree(rng, depth - 1));
    return Value(std::move(a));
  }
  nolvex::json::Object o;
  for (std::size_t i = 0; i < n; ++i) o.insert_or_assign(text() + std::to_string(rng() % 3), random_tree(rng, depth - 1));
  return Value(std::move(o));
}

// Every writer's walk of a container gives what the recursive reference
// gives, on values made in code and on the same values parsed back (whose
// strings carry the plain mark and whose objects are frozen blocks).
TEST(JsonWrite, ContainersWriteAsARecursiveWalk) {
  std::mt19937 rng(11);
  for (int i = 0; i < 3000; ++i) {
    const Value made = random_tree(rng, 1 + i % 6);
    const std::string expected = reference_compact(made);
    const auto parsed = parse(expected);
    ASSERT_TRUE(parsed) << expected;
    ASSERT_EQ(reference_compact(*parsed), expected);
    for (const Value* v : {&made, &*parsed}) {
      EXPECT_EQ(write_compact(*v), expected);
      EXPECT_EQ(nolvex::json::compact_length(*v), expected.size()) << expected;
      std::string raw(nolvex::json::compact_size(*v).room(), '\0');
      char* end = nolvex::json::write_compact_unchecked(*v, raw.data());
      EXPECT_EQ(std::string_view(raw.data(), static_cast<std::size_t>(end - raw.data())), expected);
      TightText room("[");
      end = nolvex::json::write_compact_growing(*v, room.after_prefix(1), room);
      EXPECT_EQ(std::string_view(room.start(), static_cast<std::size_t>(end - room.start())), "[" + expected);
    }
  }
}


// Every string value under `v`, with the value itself.
void each_string(const Value& v, const std::function<void(const Value&)>& visit) {
  if (v.is_string()) visit(v);
  if (v.is_array()) {
    for (const Value& e : v.as_array()) each_string(e, visit);
  }
  if (v.is_object()) {
    for (const auto& [key, member] : v.as_object()) each_string(member, visit);
  }
}

// The parse marks a string that needs no escape only when it read it in
// place, and the writers then copy it without a look: a mark on a string
// with a byte to escape would write invalid JSON. Each literal is padded to
// every holding the parse has for it (inline, staged in an object, in the
// outermost array's block below and above its limit, a heap block in a
// nested array), as a value and as a key, and the writes and copies of the
// document are compared with the reference escapes. The viewing parse holds
// the same strings, but those read in place and too long to be inline view
// the text, in the document and in its copies.
TEST(JsonWrite, ParsedStringsAreMarkedPlainOnlyWhenReadInPlace) {
  for (const bool viewing : {false, true}) {
    const struct {
      const char* literal;  // a JSON string's inside, as in the text
      bool plain;
    } cases[] = {
        {"", true},
        {"plain words", true},
        {"caf\xc3\xa9 \xe2\x82\xac", true},  // non-ASCII bytes need no escape
        {"\\u0041\\u00e9", false},           // escapes that decode to plain bytes
        {"a\\/b", false},
        {"\\u0000", false},
        {"\\u001f", false},
        {"line\\nbreak", false},
        {"\\\"quoted\\\"", false},
        {"back\\\\slash", false},
        {"\\ud83d\\ude00", false},
    };
    for (const auto& c : cases) {
      for (const std::size_t pad : {0, 3, 13, 14, 15, 16, 40, 94, 95, 96, 97, 300}) {
        const std::string inside = c.literal + std::string(pad, 'p');
        const std::string s = "\"" + inside + "\"";
        const std::string docs[] = {
            "[" + s + "," + s + "]",
            "[[" + s + "],{\"k\":" + s + "}]",
            "[{\"a\":[" + s + ",{\"b\":" + s + "}]},{" + s + ":" + s + "}]",
            "{" + s + ":[" + s + "]}",
        };
        for (const std::string& text : docs) {
          const auto doc = viewing ? nolvex::json::parse_viewing(text) : parse(text);
          ASSERT_TRUE(doc) << text;
          std::string expected_text = text;
          std::string decoded;
          // Whether a string's bytes lie in the text, as only a viewing parse's
          // long strings read in place do.
          const auto views_text = [&](const Value& v) {
            const std::string_view got = v.as_string();
            return got.data() >= text.data() && got.data() + got.size() <= text.data() + text.size();
          };
          const auto check = [&](const Value& v) {
            EXPECT_EQ(v.is_plain_string(), c.plain) << text;
            EXPECT_FALSE(v.is_big_integer()) << text;
            EXPECT_EQ(views_text(v), viewing && c.plain && v.as_string().size() > 14) << text;
          };
          each_string(*doc, [&](const Value& v) {
            check(v);
            decoded = std::string(v.as_string());
          });
          ASSERT_FALSE(decoded.empty() && !inside.empty()) << text;
          // The expected write: the text with each literal written anew.
          const std::string literal = reference_literal(decoded);
          std::string expected;
          for (std::size_t at = 0;;) {
            const std::size_t next = text.find(s, at);
            expected += text.substr(at, next - at);
            if (next == std::string::npos) break;
            expected += literal;
            at = next + s.size();
          }
          EXPECT_EQ(write_compact(*doc), expected) << text;
          EXPECT_EQ(nolvex::json::compact_length(*doc), expected.size()) << text;
          std::string raw(nolvex::json::compact_size(*doc).room(), '\0');
          char* end = nolvex::json::write_compact_unchecked(*doc, raw.data());
          EXPECT_EQ(std::string_view(raw.data(), static_cast<std::size_t>(end - raw.data())), expected) << text;
          // Copies, whole and of single elements out of a block, keep the mark.
          const Value copy = *doc;
          EXPECT_EQ(write_compact(copy), expected) << text;
          each_string(copy, check);
          EXPECT_EQ(copy, *doc) << text;
          if (doc->is_array()) {
            for (const Value& e : doc->as_array()) {
              const Value one = e;
              each_string(one, check);
              EXPECT_EQ(write_compact(one), write_compact(e)) << text;
            }
          }
        }
      }
    }
  }
}

// Short keys and strings are tested in one step from their own bytes: every
// byte value at every position of every length around the inline limits, in
// keys and strings the parse built (plain-marked where read in place) and
// ones made in code, each way of writing and measuring (the growing write
// takes both from their inline blocks).
TEST(JsonWrite, ShortKeysAndStringsFindEveryByteThatNeedsAnEscape) {
  for (std::size_t n = 1; n <= 17; ++n) {
    for (std::size_t at = 0; at < n; ++at) {
      for (int c = 0; c < 256; ++c) {
        std::string key(n, 'k');
        key[at] = static_cast<char>(c);
        const std::string expected = "{" + reference_literal(key) + ":" + reference_literal(key) + "}";
        nolvex::json::Object made;
        made.insert_or_assign(key, Value(key));
        const Value values[] = {*parse("[" + expected + "]"), Value(std::move(made))};
        for (const Value& v : values) {
          const Value& object = v.is_array() ? v.as_array()[0] : v;
          ASSERT_EQ(write_compact(object), expected) << n << " " << at << " " << c;
          ASSERT_EQ(nolvex::json::compact_length(object), expected.size()) << n << " " << at << " " << c;
          std::string raw(nolvex::json::compact_size(object).room(), '\0');
          char* end = nolvex::json::write_compact_unchecked(object, raw.data());
          ASSERT_EQ(std::string_view(raw.data(), static_cast<std::size_t>(end - raw.data())), expected);
          TightText room("[");
          end = nolvex::json::write_compact_growing(object, room.after_prefix(1), room);
          ASSERT_EQ(std::string_view(room.start(), static_cast<std::size_t>(end - room.start())), "[" + expected)
              << n << " " << at << " " << c;
          // A member's key alone, in exactly the room each writer names (a key
          // written as its whole sixteen-byte block must stay inside it).
          const nolvex::json::Key& k = object.as_object().begin()->first;
          for (const bool padded : {false, true}) {
            const std::size_t room_bytes = 6 * k.size() + 4 + (padded ? nolvex::json::kKeyPadding : 0);
            const auto key_room = std::make_unique<char[]>(room_bytes);
            end = padded ? nolvex::json::write_member_key_padded(',', k, key_room.get())
                         : nolvex::json::write_member_key_unchecked(',', k, key_room.get());
            ASSERT_EQ(std::string_view(key_room.get(), static_cast<std::size_t>(end - key_room.get())),
                      "," + reference_literal(key) + ":")
                << n << " " << at << " " << c << " " << padded;
          }
        }
      }
    }
  }
}

// Strings made in code carry no mark, whatever they hold, and are looked at
// when written.
TEST(JsonWrite, StringsMadeInCodeAreNotMarkedPlain) {
  for (const std::string& text : {std::string("short"), std::string(40, 'x'), std::string("tab\there"),
                                  std::string(30, '"'), std::string("nul\0byte of some length", 24)}) {
    const Value v(text);
    EXPECT_FALSE(v.is_plain_string()) << text;
    EXPECT_EQ(write_compact(v), reference_literal(text)) << text;
    const Value in_array(nolvex::json::Array{v, Value(text)});
    for (const Value& e : in_array.as_array()) EXPECT_FALSE(e.is_plain_string());
    EXPECT_EQ(write_compact(in_array), "[" + reference_literal(text) + "," + reference_literal(text) + "]");
  }
  EXPECT_FALSE(Value(1).is_plain_string());
  EXPECT_FALSE(Value(nolvex::json::Array{}).is_plain_string());
}

}  // namespace
