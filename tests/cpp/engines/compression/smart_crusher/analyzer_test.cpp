/*
 * Tests `analyze_array` on JSON arrays parsed from text. It classifies an array into a kind, an
 * optional data pattern, a crush strategy and a confidence, and it records the fields that are
 * constant across rows. The file also covers the enum name and crushability helpers, and checks
 * `char_entropy` for exact agreement with a plain per-code-point reference.
 */
#include "engines/compression/smart_crusher/analyzer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "engines/compression/smart_crusher/json_fixture.hpp"
#include "text/unicode.hpp"

namespace {

using namespace nolvex::compression;
using nolvex::json::Value;

Value parse(std::string_view text) { return nolvex::testing::parse_fixture(text); }

// Zero-pads 0..9 to two digits, so rows form times like "00:05" and scores like "0.42"; values of
// 10 and up are printed as they are.
std::string two(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }

// A JSON array text of n rows made by `row`.
std::string array_of(int n, const std::function<std::string(int)>& row) {
  // Wraps the rows, separated by commas, in brackets; n = 0 gives "[]".
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + row(i);
  return out + "]";
}

// A shared filler phrase appended to titles and messages, so those fields are long and mostly
// alike.
const std::string kLong = "lorem ipsum dolor sit amet consectetur adipiscing elit";

TEST(ArrayAnalysis, ExampleArrays) {
  struct Case {
    const char* name;
    std::string items;
    const char* kind;
    const char* pattern;  // "" for none
    CrushStrategy strategy;
    double confidence;
  };
  // Each row gives the input together with the expected kind, pattern name ("" for none), strategy
  // and exact confidence.
  const Case cases[] = {
      {"empty", "[]", "generic", "", CrushStrategy::None, 0.0},
      {"first element not an object", R"(["s",{"a":1},{"a":2},{"a":3},{"a":4}])", "generic", "", CrushStrategy::None,
       0.0},
      {"four rows", R"([{"k":0},{"k":1},{"k":2},{"k":3}])", "generic", "repetitive_content_with_ids",
       CrushStrategy::None, 0.0},
      {"five empty objects", "[{},{},{},{},{}]", "generic", "low_uniqueness_safe_to_sample",
       CrushStrategy::SmartSample, 0.0},
      {"ids and names", array_of(12, [](int i) {
         return R"({"id":)" + std::to_string(i) + R"(,"name":"user)" + std::to_string(i) + "\"}";
       }),
       "generic", "unique_entities_no_signal", CrushStrategy::Skip, 0.0},
      {"search results", array_of(20, [](int i) {
         // Scores run from 0.99 down by 0.03 to 0.42 (99 - 3*19), and ids run from 1 to 20.
         const int score = 99 - 3 * i;
         return R"({"id":)" + std::to_string(i + 1) + R"(,"score":0.)" + two(score) + R"(,"title":"result )" +
                two(i) + " " + kLong + "\"}";
       }),
       "search_results", "unique_entities_with_signal", CrushStrategy::TopN, 0.6},
      {"ten identical rows", array_of(10, [](int) { return std::string(R"({"a":1,"b":"x"})"); }), "search_results",
       "low_uniqueness_safe_to_sample", CrushStrategy::TopN, 0.8},
      {"time series", array_of(30, [](int i) {
         // Minutes 00..29 in order, with value 10 for the first 20 rows and 100 for the last ten.
         return R"({"t":"2024-01-01T00:)" + two(i) + R"(:00","value":)" + (i < 20 ? "10" : "100") + "}";
       }),
       "time_series", "repetitive_content_with_ids", CrushStrategy::TimeSeries, 0.7},
      {"log records", array_of(40, [](int i) {
         const char* levels[] = {"info", "warn", "error"};
         return R"({"level":")" + std::string(levels[i % 3]) + R"(","message":"event )" + two(i) + " " + kLong + "\"}";
       }),
       "logs", "repetitive_content_with_ids", CrushStrategy::SmartSample, 0.5},
      {"log records with a repeating message", array_of(40, [](int i) {
         const char* levels[] = {"info", "warn", "debug"};
         // The message "handler N" repeats every ten rows, and note is "timeout" in row 7 only.
         return R"({"detail":"request )" + two(i) + " " + kLong + R"(","level":")" + levels[i % 3] +
                R"(","message":"handler )" + std::to_string(i % 10) + R"(","note":")" + (i == 7 ? "timeout" : "ok") +
                "\"}";
       }),
       "logs", "unique_entities_with_signal", CrushStrategy::Cluster, 0.8},
  };
  for (const Case& c : cases) {
    const Value items = parse(c.items);
    const ArrayAnalysis a = analyze_array(items.as_array(), CrushConfig{});
    EXPECT_EQ(a.kind, c.kind) << c.name;
    EXPECT_EQ(a.item_count, items.as_array().size()) << c.name;
    // Strategies are compared by name so that a failure prints readable text. Confidence must
    // match exactly.
    EXPECT_EQ(a.pattern ? std::string(data_pattern_name(*a.pattern)) : std::string(), c.pattern) << c.name;
    EXPECT_EQ(crush_strategy_name(a.strategy), crush_strategy_name(c.strategy)) << c.name;
    EXPECT_DOUBLE_EQ(a.confidence, c.confidence) << c.name;
  }
}

TEST(ArrayAnalysis, ConstantFieldsLeaveOutAllNullOnes) {
  // "a" is 1 in every row, "c" varies, and "b" appears once as null. Only "a" is recorded, stored
  // as unsigned 1.
  const Value items = parse(R"([{"a":1,"b":null,"c":"x"},{"a":1,"c":"y"},{"a":1,"c":"z"},{"a":1,"c":"w"},{"a":1,"c":"v"}])");
  const ArrayAnalysis a = analyze_array(items.as_array(), CrushConfig{});
  ASSERT_EQ(a.constant_fields.size(), 1u);
  EXPECT_EQ(a.constant_fields.at("a"), Value(std::uint64_t{1}));
}

TEST(ArrayAnalysis, FirstMessageFieldDecidesAlone) {
  // "a_message" (ratio 1.0) comes before "message" (ratio 0.25): no cluster.
  const Value items = parse(array_of(40, [](int i) {
    const char* levels[] = {"info", "warn", "debug"};
    return R"({"a_message":"request )" + two(i) + " " + kLong + R"(","level":")" + levels[i % 3] +
           R"(","message":"handler )" + std::to_string(i % 10) + R"(","note":")" + (i == 7 ? "timeout" : "ok") +
           "\"}";
  }));
  const ArrayAnalysis a = analyze_array(items.as_array(), CrushConfig{});
  EXPECT_EQ(a.kind, "logs");
  EXPECT_EQ(crush_strategy_name(a.strategy), "smart_sample");
}

TEST(ArrayAnalysis, NamesAndCrushability) {
  EXPECT_EQ(data_pattern_name(DataPattern::MediumUniquenessNoSignal), "medium_uniqueness_no_signal");
  EXPECT_FALSE(data_pattern_crushable(DataPattern::UniqueEntitiesNoSignal));
  EXPECT_FALSE(data_pattern_crushable(DataPattern::MediumUniquenessNoSignal));
  EXPECT_TRUE(data_pattern_crushable(DataPattern::MediumUniquenessWithSignal));
  EXPECT_EQ(crush_strategy_name(CrushStrategy::TopN), "top_n");
}

}  // namespace

namespace {

// Counted the plain way: one map entry per code point, summed in key order.
double reference_entropy(std::string_view s) {
  std::map<char32_t, std::size_t> counts;
  std::size_t n = 0;
  // n counts code points rather than bytes, because pos advances by each decoded length.
  for (std::size_t pos = 0; pos < s.size(); ++n) {
    const auto [cp, len] = nolvex::text::decode_utf8(s, pos);
    pos += len;
    ++counts[cp];
  }
  // Fewer than two code points, or only one distinct one, would make the divisor 0, so 0.0 is
  // returned instead.
  if (n < 2 || counts.size() < 2) return 0.0;
  double h = 0.0;
  for (const auto& [cp, count] : counts) {
    const double p = static_cast<double>(count) / static_cast<double>(n);
    h -= p * std::log2(p);
  }
  return h / std::log2(static_cast<double>(counts.size()));
}

TEST(CharEntropy, MatchesPlainCountExactly) {
  const char* const cases[] = {
      "", "a", "aa", "ab", "aaab", "0123456789abcdef", "\x7f\x01 ~", "é", "éé", "aé", "éa",
      "日本語のテキスト、日本", "a\xf0\x9f\x98\x80" "b\xf0\x9f\x98\x80" "c", "Ωmega ωmega ΩΩ",
      "550e8400-e29b-41d4-a716-446655440000", "ünïcödé and ascii mixed ünïcödé",
  };
  for (const char* c : cases) {
    // EXPECT_EQ on doubles requires char_entropy to produce the identical value, not merely a
    // close one.
    EXPECT_EQ(char_entropy(c), reference_entropy(c)) << c;
  }
  std::string long_text;
  // 5000 characters in which every seventh is the two-byte "ß", and the others cycle through 23
  // ASCII letters.
  for (int i = 0; i < 5000; ++i) long_text += (i % 7 == 0) ? "ß" : std::string(1, static_cast<char>('a' + i % 23));
  EXPECT_EQ(char_entropy(long_text), reference_entropy(long_text));
}

}  // namespace
