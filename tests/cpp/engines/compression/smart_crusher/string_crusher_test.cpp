#include "engines/compression/smart_crusher/string_crusher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace nolvex::compression;

std::vector<std::string> items(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("item " + std::to_string(i));
  return out;
}
std::vector<std::string> with(std::vector<std::string> xs, std::size_t at, std::string v) {
  xs[at] = std::move(v);
  return xs;
}

struct StringCase {
  const char* name;
  std::vector<std::string> texts;
  std::vector<std::string> kept;
  const char* label;
};

class StringCrusher : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringCrusher, KeepsAndLabels) {
  const StringCase& c = GetParam();
  const std::vector<std::string_view> views(c.texts.begin(), c.texts.end());
  const StringCrush r = crush_string_array(views, CrushConfig{});
  EXPECT_EQ(std::vector<std::string>(r.texts.begin(), r.texts.end()), c.kept);
  EXPECT_EQ(r.label, c.label);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StringCrusher,
    ::testing::Values(
        StringCase{"eight_pass", items(8), items(8), "string:passthrough"},
        StringCase{"nine_crushed", items(9), {"item 1", "item 5", "item 9"},
                   "string:adaptive(9->3)"},
        StringCase{"twenty_items", items(20), {"item 1", "item 10", "item 20"},
                   "string:adaptive(20->3)"},
        StringCase{"identical_texts", std::vector<std::string>(20, "same text"),
                   {"same text", "same text"}, "string:adaptive(20->2,dedup=2)"},
        StringCase{"error_word_any_case", with(items(20), 5, "TIMEOUT waiting"),
                   {"item 1", "TIMEOUT waiting", "item 20"}, "string:adaptive(20->3,errors=1)"},
        StringCase{"error_inside_a_word", with(items(20), 7, "a terror"),
                   {"item 1", "a terror", "item 20"}, "string:adaptive(20->3,errors=1)"},
        StringCase{"length_outlier_unlabelled", with(items(20), 12, std::string(200, 'x')),
                   {"item 1", std::string(200, 'x'), "item 20"}, "string:adaptive(20->3)"},
        // The outlier is also the tail, yet it still raises the fill's limit.
        StringCase{"outlier_at_the_tail", items(10),
                   {"item 1", "item 5", "item 9", "item 10"}, "string:adaptive(10->4)"},
        // Characters, not bytes: the accented text is as long as the others.
        StringCase{"lengths_in_characters",
                   with(std::vector<std::string>(12, "abcd"), 5, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"),
                   {"abcd", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "abcd"},
                   "string:adaptive(12->3)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
