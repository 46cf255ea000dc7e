#include "engines/contracts/source_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text/unicode.hpp"

namespace {

using namespace nolvex::contracts;

using Append = void (*)(std::string&, std::string_view);

struct EscapeCase {
  Append append;
  const char* name;
  std::string_view input;
  std::string_view written;
};

class Escapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escapes, WriteOnlyWhatWouldEndTheContextEarly) {
  std::string out = "<";
  GetParam().append(out, GetParam().input);
  EXPECT_EQ(out, "<" + std::string(GetParam().written));
}

using namespace std::string_view_literals;
// A text with every character some context must escape.
constexpr std::string_view kHostile = "a'\"\\\n\r\t\0\x1f\x7f\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAA\xC2\x85"sv;

INSTANTIATE_TEST_SUITE_P(
    Contexts, Escapes,
    testing::Values(
        EscapeCase{append_js_literal, "js_literal", kHostile,
                   "a\\'\"\\\\\\n\\r\t\0\x1f\x7f\\u2028\\u2029\xE2\x80\xAA\xC2\x85"sv},
        EscapeCase{append_js_comment, "js_comment", kHostile,
                   "a'\"\\\\n\\r\t\0\x1f\x7f\\u2028\\u2029\xE2\x80\xAA\xC2\x85"sv},
        EscapeCase{append_py_literal, "py_literal", kHostile,
                   "a\\'\"\\\\\\n\\r\t\\x00\\x1f\\x7f\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAA\xC2\x85"sv},
        EscapeCase{append_py_docstring, "py_docstring", kHostile,
                   "a'\\\"\\\\\\n\\r\t\\x00\\x1f\\x7f\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAA\xC2\x85"sv},
        EscapeCase{append_py_comment, "py_comment", kHostile,
                   "a'\"\\\\n\\r\t\\x00\\x1f\\x7f\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAA\xC2\x85"sv},
        // A cut-off separator at the end is left as it is.
        EscapeCase{append_js_literal, "js_tail", "x\xE2\x80"sv, "x\xE2\x80"sv},
        EscapeCase{append_js_literal, "plain", "plain text"sv, "plain text"sv}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

TEST(ClassName, FromMethodAndEndpoint) {
  EXPECT_EQ(class_name("post", "/customers/{id}"), "TestPost_customers_id");
  EXPECT_EQ(class_name("", "/x"), "Test_x");
  EXPECT_EQ(class_name("gET", "/a-b/c.d"), "TestGET_ab_cd");
  // "ß" capitalises to "SS"; the rest of the method keeps its case.
  EXPECT_EQ(class_name("\xC3\x9F" "x", "/"), "TestSSx_");
  // "²", "½" and "Ⓐ" are numeric or alphabetic but not identifier characters.
  EXPECT_EQ(class_name("get", "/x\xC2\xB2\xC2\xBD\xE2\x92\xB6y\xC3\xA9"), "TestGet_xy\xC3\xA9");
}

TEST(TestName, FromDescription) {
  EXPECT_EQ(test_name("field 'x' must be verified"), "test_field__x__must_be_verified");
  EXPECT_EQ(test_name("A_B \xC2\xB2\xC3\x89"), "test_a_b__\xC3\xA9");
  EXPECT_EQ(test_name(""), "test_");
}

// Every character a name keeps, and every character its lower-case form is
// made of, must be one the oldest served Python takes in an identifier.
TEST(NameChars, LowerCasingKeepsNamesValid) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (!is_name_char(cp)) continue;
    ASSERT_TRUE(nolvex::text::is_xid_continue(cp)) << std::hex << static_cast<std::uint32_t>(cp);
    std::string one;
    nolvex::text::append_utf8(one, cp);
    const std::string lower = nolvex::text::to_lower(one);
    for (std::size_t i = 0; i < lower.size();) {
      const auto d = nolvex::text::decode_utf8(lower, i);
      // "İ" lower-cases to "i" and a combining dot, which is no letter but is
      // an identifier character.
      const int age = nolvex::text::unicode_age(d.cp);
      ASSERT_TRUE(nolvex::text::is_xid_continue(d.cp) && age != 0 && age <= 1300) << std::hex << static_cast<std::uint32_t>(cp) << " -> "
                                                  << static_cast<std::uint32_t>(d.cp);
      i += d.len;
    }
  }
}

}  // namespace
