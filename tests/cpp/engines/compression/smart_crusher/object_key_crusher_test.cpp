/*
 * Table-driven tests of crush_object_keys with a default CrushConfig, comparing the space-joined
 * keys it keeps and the label it reports. Ten members of 100-character strings are cut to the
 * first, a middle one and the last. A member whose value holds a failure word takes the middle
 * place or adds one more, and small number or boolean members stay. Eight members pass through
 * whole, and twenty small members reach a token floor that nineteen miss.
 */
#include "engines/compression/smart_crusher/object_key_crusher.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace nolvex::compression;
namespace json = nolvex::json;

json::Object ten_large() {
  json::Object o;
  for (int i = 0; i < 10; ++i) o.insert_or_assign("k" + std::to_string(i), json::Value(std::string(100, 'v')));
  return o;
}
// Takes the object by value, so each case gets its own copy with one member added or replaced.
json::Object with(json::Object o, const std::string& key, json::Value v) {
  o.insert_or_assign(key, std::move(v));
  return o;
}

// Joins keys in the object's iteration order with single spaces; an empty object gives an empty
// string.
std::string keys_of(const json::Object& o) {
  std::string out;
  for (const auto& m : o) out += (out.empty() ? "" : " ") + std::string(m.first.view());
  return out;
}

struct KeyCase {
  const char* name;
  json::Object object;
  std::string kept;
  const char* label;
};

class ObjectKeyCrusher : public ::testing::TestWithParam<KeyCase> {};

// A case passes only when both the kept keys, in order, and the label text match exactly.
TEST_P(ObjectKeyCrusher, KeepsMembers) {
  const KeyCase& c = GetParam();
  const ObjectCrush r = crush_object_keys(c.object, CrushConfig{});
  EXPECT_EQ(keys_of(r.object), c.kept);
  EXPECT_EQ(r.label, c.label);
}

json::Object small_members(int n) {
  json::Object o;
  for (int i = 0; i < n; ++i) {
    char key[12];  // room for any int, which -O0 and -O1 cannot rule out
    std::snprintf(key, sizeof key, "%03d", i);
    o.insert_or_assign(key, json::Value(std::string(30, 's')));  // 8 + 0 + 2 = 10 tokens
  }
  return o;
}

// The text all n members would give, used where nothing is expected to be dropped.
std::string all_keys(int n) { return keys_of(small_members(n)); }

INSTANTIATE_TEST_SUITE_P(
    Table, ObjectKeyCrusher,
    ::testing::Values(
        KeyCase{"head_fill_tail", ten_large(), "k0 k4 k9", "object:adaptive(10->3 keys)"},
        KeyCase{"error_member_replaces_the_fill",
                with(ten_large(), "k5", json::Value("FAILED " + std::string(93, 'v'))), "k0 k5 k9",
                "object:adaptive(10->3 keys)"},
        KeyCase{"fill_goes_on_by_the_error_count",
                with(ten_large(), "k0", json::Value("an error " + std::string(91, 'v'))),
                "k0 k4 k8 k9", "object:adaptive(10->4 keys)"},
        KeyCase{"small_members_stay",
                with(with(ten_large(), "k3", json::Value(7)), "k6", json::Value(true)), "k0 k3 k6 k9",
                "object:adaptive(10->4 keys)"},
        KeyCase{"eight_members_pass", [] {
                  json::Object o;
                  for (int i = 0; i < 8; ++i) o.insert_or_assign("k" + std::to_string(i), json::Value(std::string(1000, 'v')));
                  return o;
                }(), "k0 k1 k2 k3 k4 k5 k6 k7", "object:passthrough"},
        KeyCase{"exactly_the_token_floor", small_members(20), all_keys(20),
                "object:adaptive(20->20 keys)"},
        KeyCase{"below_the_token_floor", small_members(19), all_keys(19),
                "object:passthrough"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only values are searched for failure words: a key holding error, with a plain value, is not kept
// among the members.
TEST(ObjectKeyCrusher, KeysAreNotSearchedForErrorWords) {
  const ObjectCrush r = crush_object_keys(
      with(ten_large(), "k5_error", json::Value(std::string(100, 'v'))), CrushConfig{});
  EXPECT_EQ(r.object.find("k5_error"), nullptr);
}

}  // namespace
