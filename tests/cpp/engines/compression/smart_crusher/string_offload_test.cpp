/*
 * Tests three functions. inspect_string_value sorts a JSON value into Keep, Offload (with a kind),
 * Json, IsObject or IsArray under a StringOffloadConfig. ccr_size_text writes a byte count as B,
 * KB or MB. ccr_marker joins a key, a kind and that size text into one marker. The size text is
 * checked at fixed boundaries, then against a reference built on std::to_chars over every size up
 * to 3 MiB and over random and extreme sizes.
 */
#include "engines/compression/smart_crusher/string_offload.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>

namespace {

using nolvex::compression::ccr_marker;
using nolvex::compression::ccr_size_text;
using nolvex::compression::inspect_string_value;
using nolvex::compression::StringDecision;
using nolvex::compression::StringKind;
using nolvex::compression::StringOffloadConfig;
namespace json = nolvex::json;
using Tag = StringDecision::Tag;

// Sixteen distinct characters. Repeated, they give text that the table expects as Base64, while a
// repeat of only fifteen distinct characters is expected as String.
const std::string kHex16 = "0123456789abcdef";

// Appends whole pieces until the text reaches bytes, then cuts it back, so the result is exactly
// bytes long and may end mid-piece: repeat("ab", 5) is "ababa". The piece must not be empty, or
// the loop never ends.
std::string repeat(const std::string& piece, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  out.resize(bytes);
  return out;
}

// kind defaults to String and is compared only when tag is Offload, so Keep and Json cases leave
// it out.
struct Case {
  const char* name;
  std::string text;
  StringOffloadConfig config;
  Tag tag;
  StringKind kind = StringKind::String;
};

class InspectString : public ::testing::TestWithParam<Case> {};

TEST_P(InspectString, Decides) {
  const Case& c = GetParam();
  // Each case's text is wrapped as a JSON string value, so only the string branches of the
  // inspector are exercised here.
  const StringDecision d = inspect_string_value(json::Value(c.text), c.config);
  EXPECT_EQ(static_cast<int>(d.tag), static_cast<int>(c.tag));
  if (c.tag == Tag::Offload) {
    EXPECT_EQ(d.kind, c.kind);
  }
}

StringOffloadConfig with_min_len(std::uint64_t n) {
  StringOffloadConfig c;
  c.min_len = n;
  return c;
}
StringOffloadConfig disabled() {
  StringOffloadConfig c;
  c.enabled = false;
  return c;
}

// 12 bytes of opening tags, 970 twelve-byte pieces and a closing "</p>": 11656 bytes, which the
// table expects as Html.
const std::string kPage = [] {
  std::string p = "<html><body>";
  p += repeat("plain words ", 970);
  p += "</p>";
  return p;
}();

// With the default config the length limit lies between 256 (kept) and 257 (offloaded). With
// min_len 50, 960 hex bytes (60 repeats) count as String and 1024 (64 repeats) as Base64. JSON
// text is reported as Json even with offload disabled, while broken JSON falls back to the length
// rule.
INSTANTIATE_TEST_SUITE_P(
    Table, InspectString,
    ::testing::Values(
        Case{"plain_256_stays", std::string(256, 'a'), {}, Tag::Keep},
        Case{"plain_257_moves", std::string(257, 'a'), {}, Tag::Offload, StringKind::String},
        Case{"hex_is_base64", repeat(kHex16, 300), {}, Tag::Offload, StringKind::Base64},
        Case{"hex_with_space_is_string", repeat(kHex16, 150) + " " + repeat(kHex16, 149), {},
             Tag::Offload, StringKind::String},
        Case{"unicode_space_blocks_base64", repeat(kHex16, 150) + "\u00a0" + repeat(kHex16, 148),
             {}, Tag::Offload, StringKind::String},
        Case{"one_letter_is_string", std::string(300, 'q'), {}, Tag::Offload, StringKind::String},
        Case{"fifteen_distinct_is_string", repeat("0123456789abcde", 300), {}, Tag::Offload,
             StringKind::String},
        Case{"angle_bracket_blocks_base64", repeat(kHex16, 299) + ">", {}, Tag::Offload,
             StringKind::String},
        Case{"short_base64_below_64_bytes", repeat(kHex16, 60), with_min_len(50), Tag::Offload,
             StringKind::String},
        Case{"base64_at_64_bytes", repeat(kHex16, 64), with_min_len(50), Tag::Offload,
             StringKind::Base64},
        Case{"html_page", kPage, {}, Tag::Offload, StringKind::Html},
        Case{"spaced_angles_are_string", repeat("a < b and c < d ", 1000), {}, Tag::Offload,
             StringKind::String},
        Case{"two_tags_are_string", "<b>" + std::string(300, 'x') + "</b>", {}, Tag::Offload,
             StringKind::String},
        Case{"short_json_array", "[1,2]", {}, Tag::Json},
        Case{"json_with_blanks", "  \n{\"a\": [1]}  ", {}, Tag::Json},
        Case{"long_json_object_is_json", "{\"a\":\"" + std::string(400, 'x') + "\"}", {},
             Tag::Json},
        Case{"json_even_when_disabled", "[1]", disabled(), Tag::Json},
        Case{"broken_brace_short_keeps", "{not json", {}, Tag::Keep},
        Case{"broken_brace_long_moves", "{" + std::string(300, 'x'), {}, Tag::Offload,
             StringKind::String},
        Case{"array_then_text_moves", "[1,2] and " + std::string(300, 'x'), {}, Tag::Offload,
             StringKind::String},
        Case{"number_text_moves", "42" + std::string(298, ' '), {}, Tag::Offload,
             StringKind::String},
        Case{"disabled_keeps_long", std::string(1000, 'a'), disabled(), Tag::Keep}),
    [](const auto& info) { return std::string(info.param.name); });

// Containers are reported by kind, and null, booleans and numbers are always kept.
TEST(InspectString, NonStringsAreClassifiedByKind) {
  const StringOffloadConfig config;
  EXPECT_EQ(inspect_string_value(json::Value(json::Object{}), config).tag, Tag::IsObject);
  EXPECT_EQ(inspect_string_value(json::Value(json::Array{}), config).tag, Tag::IsArray);
  for (const json::Value& v : {json::Value(), json::Value(true), json::Value(3), json::Value(2.5)}) {
    EXPECT_EQ(inspect_string_value(v, config).tag, Tag::Keep);
  }
}

// A Json decision carries the parsed value, so the caller need not parse the text again.
TEST(InspectString, JsonDecisionCarriesTheParsedDocument) {
  const auto d = inspect_string_value(json::Value("[1, 2]"), StringOffloadConfig{});
  ASSERT_EQ(d.tag, Tag::Json);
  EXPECT_EQ(d.document, json::Value(json::Array{json::Value(1), json::Value(2)}));
}

// 1280 bytes is 1.25 KB, written "1.2KB". 1048575 bytes is just under 1024 KB and rounds to
// "1024.0KB" without moving to MB, because the unit is chosen from the unrounded quotient.
TEST(CcrSizeText, Boundaries) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0B"},           {257, "257B"},        {1023, "1023B"},         {1024, "1.0KB"},
      {1280, "1.2KB"},     {1500, "1.5KB"},      {1048575, "1024.0KB"},   {1048576, "1.0MB"},
      {3407872, "3.2MB"},  // 3.25 exactly: ties go to the even digit
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(ccr_size_text(bytes), text) << bytes;
}

// The size text as the library writes the size in KB or MB, one decimal.
std::string reference_size_text(std::uint64_t bytes) {
  // Below 1024 the size is written as a whole number of bytes. Above it, one division picks KB,
  // and a second division is applied only when the quotient reaches 1024.
  if (bytes < 1024) return std::to_string(bytes) + "B";
  double size = static_cast<double>(bytes) / 1024.0;
  const char* unit = "KB";
  if (size >= 1024.0) {
    size /= 1024.0;
    unit = "MB";
  }
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, size, std::chars_format::fixed, 1).ptr;
  return std::string(buf, end) + unit;
}

// Every size up to a few MB (each tie between tenths of a KB and of a MB
// among them), then sizes spread up to where doubles stop being exact and
// beyond.
TEST(CcrSizeText, AgreesWithTheLibrarysDecimalOfTheSize) {
  for (std::uint64_t bytes = 0; bytes <= 3 * 1024 * 1024; ++bytes) {
    ASSERT_EQ(ccr_size_text(bytes), reference_size_text(bytes)) << bytes;
  }
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    // Shifting right by a random 0 to 63 bits spreads the sizes over every bit width, not just
    // near 2^64.
    const std::uint64_t bytes = rng() >> (rng() % 64);
    ASSERT_EQ(ccr_size_text(bytes), reference_size_text(bytes)) << bytes;
  }
  // These sizes sit around 2^53, where doubles stop holding every integer, and at the largest
  // 64-bit value. 2^40 bytes less 52429 is just over 0.05 MB below 1048576 MB, next to a tie
  // between tenths.
  for (const std::uint64_t bytes : {(std::uint64_t{1} << 53) - 1, std::uint64_t{1} << 53, (std::uint64_t{1} << 53) + 1,
                                    ~std::uint64_t{0}, std::uint64_t{1073741824} * 1024 - 52429}) {
    EXPECT_EQ(ccr_size_text(bytes), reference_size_text(bytes)) << bytes;
  }
}

// The marker has the form <<ccr:key,kind,size>>, with the kind in lower case and the size as
// ccr_size_text writes it.
TEST(CcrMarker, NamesKeyKindAndSize) {
  EXPECT_EQ(ccr_marker("0123456789ab", StringKind::Base64, 300), "<<ccr:0123456789ab,base64,300B>>");
  EXPECT_EQ(ccr_marker("k", StringKind::Html, 1280), "<<ccr:k,html,1.2KB>>");
  EXPECT_EQ(ccr_marker("k", StringKind::String, 2), "<<ccr:k,string,2B>>");
}

}  // namespace
