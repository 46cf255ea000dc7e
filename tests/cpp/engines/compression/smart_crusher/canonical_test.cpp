/*
 * Tests the canonical JSON helpers. `canonicalize_value` sorts object members at every depth but
 * keeps array order, number forms and strings as they are. The `anchor_*` functions derive a
 * compact key, plain text and an id from a value. The `next_object_*` functions walk a vector of
 * values with a shared cursor, skipping items that are not objects.
 */
#include "engines/compression/smart_crusher/canonical.hpp"

#include <gtest/gtest.h>

#include "json/write.hpp"

namespace {

using namespace nolvex::compression;
namespace json = nolvex::json;

// An object whose members stand out of key order, as no reader would leave them.
json::Value unordered(std::vector<json::Member> members) {
  // Writes the member vector directly, so the members keep the order given instead of being
  // sorted.
  json::Object o;
  o.members_unchecked() = std::move(members);
  return json::Value(std::move(o));
}

TEST(CanonicalizeValue, SortsMembersAtEveryDepthButNeverArrays) {
  const json::Value inner = unordered({{"y", json::Value(1)}, {"x", json::Value(2)}});
  const json::Value v = unordered(
      {{"b", json::Value(json::Array{json::Value(2), json::Value(1), inner})}, {"a", json::Value(true)}});
  // The array [2, 1, inner] keeps its order, while inner's y and x become x and y.
  EXPECT_EQ(json::write_compact(canonicalize_value(v)), R"({"a":true,"b":[2,1,{"x":2,"y":1}]})");
}

TEST(CanonicalizeValue, KeepsNumberFormsAndStrings) {
  // Integer 1 and double 1.0 stay distinct as "1" and "1.0", and the string keeps its spaces and
  // case.
  EXPECT_EQ(anchor_key(canonicalize_value(json::Value(1))), "1");
  EXPECT_EQ(anchor_key(canonicalize_value(json::Value(1.0))), "1.0");
  EXPECT_EQ(canonicalize_value(json::Value(" A ")), json::Value(" A "));
}

TEST(AnchorIdentity, KeyIdAndText) {
  json::Object o;
  o.insert_or_assign("a", json::Value(1));
  const json::Value obj(o);
  EXPECT_EQ(anchor_key(obj), R"({"a":1})");
  // The id is pinned to one exact value, so any change in how it is derived fails here.
  EXPECT_EQ(anchor_id(obj), "d59b6562d7c9b121");
  // anchor_text leaves strings unquoted, so "5" and 5 both give "5", while anchor_key quotes the
  // string.
  EXPECT_EQ(anchor_text(json::Value("5")), "5");
  EXPECT_EQ(anchor_text(json::Value(5)), "5");
  EXPECT_EQ(anchor_text(obj), R"({"a":1})");
  EXPECT_EQ(anchor_key(json::Value("5")), R"("5")");
}

TEST(ObjectViews, YieldObjectsAndTheirCompactLengthsInOrder) {
  json::Object a;
  a.insert_or_assign("a", json::Value(1));
  json::Object b;
  b.insert_or_assign("bb", json::Value("xy"));
  const std::vector<json::Value> items{json::Value("s"), json::Value(a), json::Value(3), json::Value(b)};

  std::size_t cursor = 0;
  // Equal begin iterators show that the view refers to the object stored in items. The cursor
  // moves past each object it yields.
  EXPECT_EQ(next_object_item(items, cursor)->begin(), items[1].as_object().begin());
  EXPECT_EQ(next_object_item(items, cursor)->begin(), items[3].as_object().begin());
  EXPECT_FALSE(next_object_item(items, cursor).has_value());

  cursor = 0;
  // The compact lengths are {"a":1} at 7 and {"bb":"xy"} at 11. Once no object remains, the result
  // is nullopt.
  EXPECT_EQ(next_object_json_len(items, cursor), 7u);
  EXPECT_EQ(next_object_json_len(items, cursor), 11u);
  EXPECT_EQ(next_object_json_len(items, cursor), std::nullopt);
}

}  // namespace
