/*
 * Table-driven tests pass arrays of mixed JSON types to crush_mixed_array with the default
 * smart-crusher config. Each case compares two things: the compact text of the kept items, and the
 * label. Between them the cases show which per-type groups (numbers, strings, objects) shrink and
 * which stay whole. Labels list the groups in the order each type first appears in the input, with
 * counts before and after.
 */
#include "engines/compression/smart_crusher/mixed_crusher.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"
#include "json/write.hpp"

namespace {

using namespace nolvex::compression;
namespace json = nolvex::json;

// One table row: the case name, the input array text, the expected compact text of the kept items,
// and the expected label.
struct MixedCase {
  const char* name;
  std::string input;
  std::string kept;
  std::string label;
};

// Joins prefix+i+suffix for each i from `from` to `to` inclusive, separated by commas and without
// brackets, so the result can be spliced into a larger array literal. For example, seq(1, 3) gives
// "1,2,3". It returns empty when from > to.
std::string seq(int from, int to, const char* prefix = "", const char* suffix = "") {
  std::string out;
  for (int i = from; i <= to; ++i) {
    if (!out.empty()) out += ",";
    out += prefix + std::to_string(i) + suffix;
  }
  return out;
}

class MixedCrusher : public ::testing::TestWithParam<MixedCase> {};

TEST_P(MixedCrusher, KeepsGroupByGroup) {
  const MixedCase& c = GetParam();
  const auto input = json::parse(c.input);
  // ASSERT stops the case on a literal that fails to parse, so as_array below only runs on a
  // parsed value.
  ASSERT_TRUE(input) << c.input;
  const auto config = init_smart_crusher_config();
  const MixedCrush r = crush_mixed_array(input->as_array(), config);
  // The kept items are rebuilt into one JSON array, so a single string comparison checks both
  // their order and their written form.
  EXPECT_EQ(json::write_compact(json::Value(json::Array(r.items.begin(), r.items.end()))), c.kept);
  EXPECT_EQ(r.label, c.label);
}

// Five one-key objects without brackets, spliced into inputs to make an object group of five.
const std::string kObj5 = R"({"a":1},{"a":2},{"a":3},{"a":4},{"a":5})";

// The last argument names each instantiation after its case, so a failure reports a name such as
// Table/MixedCrusher.eight_pass.
INSTANTIATE_TEST_SUITE_P(
    Table, MixedCrusher,
    ::testing::Values(
        MixedCase{"eight_pass", R"([1,"a",null,true,[1],{},2,"b"])",
                  R"([1,"a",null,true,[1],{},2,"b"])", "mixed:passthrough"},
        MixedCase{"small_groups_stay_whole", R"(["a","b","c","d",null,null,null,null,null])",
                  R"(["a","b","c","d",null,null,null,null,null])", "mixed:adaptive(9->9,)"},
        MixedCase{"five_objects_all_returned", "[" + kObj5 + ",1,2,3,4]",
                  "[" + kObj5 + ",1,2,3,4]", "mixed:adaptive(9->9,dict:5->5)"},
        // Objects that the crusher compacts all stay: its text stands for every one.
        MixedCase{"compacted_objects_all_kept", "[" + seq(0, 19, R"({"id":)", R"(,"name":"user"})") + ",1]",
                  "[" + seq(0, 19, R"({"id":)", R"(,"name":"user"})") + ",1]", "mixed:adaptive(21->21,dict:20->20)"},
        MixedCase{"numbers_keep_head_tail_and_outliers",
                  "[" + seq(1, 10) + ",1000," + seq(12, 20) + ",\"s\"]", "[1,1000,20,\"s\"]",
                  "mixed:adaptive(21->4,num:20)"},
        MixedCase{"equal_numbers_keep_head_and_tail", "[1,1,1,1,1,1,1,1,1,1,null]",
                  "[1,1,null]", "mixed:adaptive(11->3,num:10)"},
        MixedCase{"strings_keep_every_copy",
                  R"(["same","same","same","same","same","same","same","same","same",1])",
                  R"(["same","same","same","same","same","same","same","same","same",1])",
                  "mixed:adaptive(10->10,str:9->2)"},
        MixedCase{"strings_then_labels_in_first_appearance_order",
                  "[0," + seq(1, 10, "\"item ", "\"") + "," + seq(1, 5) + "," + kObj5 + "]",
                  // Six numbers keep a plan of six: head 2, tail 1.
                  "[0,\"item 1\",\"item 5\",\"item 9\",\"item 10\",1,5," + kObj5 + "]",
                  "mixed:adaptive(21->12,num:6,str:10->4,dict:5->5)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
