#include "json/value.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "json/parse.hpp"
#include "json/write.hpp"
#include "support/panic.hpp"

namespace {

using nolvex::json::Array;
using nolvex::json::Key;
using nolvex::json::Object;
using nolvex::json::parse;
using nolvex::json::parse_viewing;
using nolvex::json::Value;
using nolvex::json::write_compact;

constexpr const char* kRows =
    R"([{"sha":"f6c2a48fbac2819d1feba8143d942ffc65e1c0d2","author":{"name":"A long author name","date":"2026-08-21T22:28:48+00:00"},)"
    R"("files":[{"status":"M","path":"openapi/spec3.private_preview.sdk.json"},{"path":"x","status":"A"}],)"
    R"("a_key_longer_than_fifteen":[1,-2,3.5,true,null,"short","a string longer than fourteen",[],{}]},)"
    R"({"sha":"b041115d722628a80c42c86c8e94d73291e8d9f2","files":[]}])";

std::unique_ptr<Value> parsed_rows() { return std::make_unique<Value>(*parse(kRows)); }

// Every way a value leaves a parsed document (a copy of a row, of a nested
// object, array, string or key, a moved row, a row copied into a built
// array or object) must own its storage: the document is gone before the
// copies are read, which the sanitizers check.
TEST(JsonValue, ValuesTakenFromAParsedDocumentOutliveIt) {
  auto doc = parsed_rows();
  const std::string row0 = write_compact(doc->as_array()[0]);
  const Value& first = doc->as_array()[0];
  const Value& author = *first.as_object().find("author");
  const Value& files = *first.as_object().find("files");
  const Value& mixed = *first.as_object().find("a_key_longer_than_fifteen");

  Value row_copy = first;
  Value author_copy = author;
  Value files_copy = files;
  Value string_copy = *author.as_object().find("date");
  Value file_copy = files.as_array()[0];
  nolvex::json::Key key_copy = first.as_object()[0].first;
  Value moved_row = std::move(doc->as_array()[1]);
  Array built{mixed, author};
  Object rebuilt(first.as_object());
  Value rebuilt_value(std::move(rebuilt));
  Value assigned;
  assigned = mixed;
  doc.reset();

  EXPECT_EQ(write_compact(row_copy), row0);
  EXPECT_EQ(write_compact(author_copy), R"({"date":"2026-08-21T22:28:48+00:00","name":"A long author name"})");
  EXPECT_EQ(write_compact(files_copy),
            R"([{"path":"openapi/spec3.private_preview.sdk.json","status":"M"},{"path":"x","status":"A"}])");
  EXPECT_EQ(string_copy.as_string(), "2026-08-21T22:28:48+00:00");
  EXPECT_EQ(write_compact(file_copy), R"({"path":"openapi/spec3.private_preview.sdk.json","status":"M"})");
  EXPECT_EQ(key_copy.view(), "a_key_longer_than_fifteen");
  EXPECT_EQ(write_compact(moved_row), R"({"files":[],"sha":"b041115d722628a80c42c86c8e94d73291e8d9f2"})");
  EXPECT_EQ(write_compact(Value(std::move(built))),
            R"([[1,-2,3.5,true,null,"short","a string longer than fourteen",[],{}],)"
            R"({"date":"2026-08-21T22:28:48+00:00","name":"A long author name"}])");
  EXPECT_EQ(write_compact(rebuilt_value), row0);
  EXPECT_EQ(write_compact(assigned), R"([1,-2,3.5,true,null,"short","a string longer than fourteen",[],{}])");
  // Copies of copies, and copies kept while their source is replaced.
  Value second = row_copy;
  row_copy = Value(1);
  EXPECT_EQ(write_compact(second), row0);
  EXPECT_EQ(second, *parse(row0));
}

// A root array holds its strings of moderate length in its own block, where
// they point relative to themselves, and its longer ones in heap blocks of
// their own: each way one leaves the array (a copy, a move, an assignment, a
// copy of the whole array, a swap in place, also between the two kinds) gives
// a string that reads the same after the array is gone, which the sanitizers
// check.
TEST(JsonValue, LongStringsOfARootArrayLeaveItIntact) {
  const std::string longest(300, 'q');
  auto doc = std::make_unique<Value>(
      *parse(R"(["a string longer than fourteen", "short", 7, "another string of some length", [["nested long string"]],)"
             R"( {"k": "a long string inside an object"}, "the last long string of the array", ")" + longest + R"("])"));
  const std::string whole = write_compact(*doc);
  Value copied = doc->as_array()[0];
  Value moved = std::move(doc->as_array()[3]);
  Value assigned;
  assigned = std::move(doc->as_array()[6]);
  Value array_copy = *doc;
  EXPECT_EQ(write_compact(*doc), whole);  // a move out of the block leaves the source as it was
  std::swap(doc->as_array()[0], doc->as_array()[6]);
  EXPECT_EQ(doc->as_array()[0].as_string(), "the last long string of the array");
  std::swap(doc->as_array()[3], doc->as_array()[7]);
  EXPECT_EQ(doc->as_array()[3].as_string(), longest);
  EXPECT_EQ(doc->as_array()[7].as_string(), "another string of some length");
  Value swapped = doc->as_array()[6];
  Value from_heap = std::move(doc->as_array()[3]);
  Value into_block = doc->as_array()[7];
  doc.reset();
  EXPECT_EQ(copied.as_string(), "a string longer than fourteen");
  EXPECT_EQ(moved.as_string(), "another string of some length");
  EXPECT_EQ(assigned.as_string(), "the last long string of the array");
  EXPECT_EQ(swapped.as_string(), "a string longer than fourteen");
  EXPECT_EQ(from_heap.as_string(), longest);
  EXPECT_EQ(into_block.as_string(), "another string of some length");
  EXPECT_EQ(write_compact(array_copy), whole);
  EXPECT_EQ(array_copy, *parse(whole));
}

// Equality and kinds read the same through a document's block as through
// values built one by one.
TEST(JsonValue, ParsedAndBuiltValuesCompareEqual) {
  auto doc = parsed_rows();
  const Value& mixed = *doc->as_array()[0].as_object().find("a_key_longer_than_fifteen");
  Array items;
  items.emplace_back(1);
  items.emplace_back(-2);
  items.emplace_back(3.5);
  items.emplace_back(true);
  items.emplace_back(nullptr);
  items.emplace_back("short");
  items.emplace_back("a string longer than fourteen");
  items.emplace_back(Array{});
  items.emplace_back(Object{});
  const Value built(std::move(items));
  EXPECT_EQ(mixed, built);
  EXPECT_EQ(built, mixed);
  ASSERT_EQ(mixed.as_array().size(), 9u);
  const nolvex::json::Kind kinds[] = {nolvex::json::Kind::UInt,  nolvex::json::Kind::Int,    nolvex::json::Kind::Float,
                                      nolvex::json::Kind::Bool,  nolvex::json::Kind::Null,   nolvex::json::Kind::String,
                                      nolvex::json::Kind::String, nolvex::json::Kind::Array, nolvex::json::Kind::Object};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(mixed.as_array()[i].kind(), kinds[i]) << i;
  EXPECT_TRUE(doc->as_array()[0].is_object());
  EXPECT_TRUE(mixed.is_array());
  EXPECT_TRUE(mixed.as_array()[6].is_string());
  EXPECT_NE(mixed, Value(Array{}));
}

// An object large enough to keep the parse's own staging bytes behaves as a
// small one: copies of it and of its parts outlive it.
TEST(JsonValue, LargeParsedObjectCopiesOutliveIt) {
  std::string text = "{\"rows\":[";
  for (int i = 0; i < 3000; ++i) {
    if (i != 0) text += ",";
    text += "{\"id\":" + std::to_string(i) + ",\"name\":\"a name long enough to be staged " + std::to_string(i) + "\"}";
  }
  text += "],\"tail\":\"the last long string of the document\"}";
  auto doc = std::make_unique<Value>(*parse(text));
  const std::string whole = write_compact(*doc);
  Value copy = *doc;
  Value row = doc->as_object().find("rows")->as_array()[2999];
  Value moved = std::move(*doc);
  doc.reset();
  EXPECT_EQ(write_compact(copy), whole);
  EXPECT_EQ(write_compact(moved), whole);
  EXPECT_EQ(write_compact(row), "{\"id\":2999,\"name\":\"a name long enough to be staged 2999\"}");
  EXPECT_EQ(copy, moved);
}

// Keys compare by text however they are held: inline, in a block of their
// own, or inside a parsed document's block by an offset from their own
// address. Each case is a document of two one-member rows whose keys are
// compared; two rows laid out alike give their long keys the same bytes
// whatever their texts, which must not pass for equal.
struct KeyPair {
  const char* name;
  const char* doc;
};

class KeyEquality : public testing::TestWithParam<KeyPair> {};

TEST_P(KeyEquality, FollowsTheTexts) {
  const Value doc = *parse(GetParam().doc);
  const Key& a = doc.as_array()[0].as_object()[0].first;
  const Key& b = doc.as_array()[1].as_object()[0].first;
  const bool same_text = a.view() == b.view();
  EXPECT_EQ(a == b, same_text);
  EXPECT_EQ(b == a, same_text);
  EXPECT_EQ(a != b, !same_text);
  // Copies own their text, inline or in a block of their own.
  const Key a_copy = a;
  const Key b_copy = b;
  EXPECT_EQ(a_copy == b_copy, same_text);
  EXPECT_EQ(a_copy == b, same_text);
  EXPECT_TRUE(a_copy == a);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyEquality,
    testing::Values(KeyPair{"short_same", R"([{"id":1},{"id":2}])"},
                    KeyPair{"short_other", R"([{"id":1},{"ie":2}])"},
                    KeyPair{"short_prefix", R"([{"id":1},{"idx":2}])"},
                    // Inline keys compare by their bytes, so each way of
                    // reading one must leave the same padding.
                    KeyPair{"escaped_and_plain", R"([{"\u0069d":1},{"id":2}])"},
                    KeyPair{"escaped_fifteen_bytes", R"([{"abcdefghijklm\n\"":1},{"abcdefghijklm\n\"":2}])"},
                    KeyPair{"trailing_nul", R"([{"a\u0000":1},{"a":2}])"},
                    KeyPair{"empty_and_nul", R"([{"":1},{"\u0000":2}])"},
                    KeyPair{"fifteen_bytes_same", R"([{"abcdefghijklmno":1},{"abcdefghijklmno":2}])"},
                    KeyPair{"fifteen_bytes_other", R"([{"abcdefghijklmno":1},{"abcdefghijklmnp":2}])"},
                    KeyPair{"long_same", R"([{"a_key_longer_than_fifteen":1},{"a_key_longer_than_fifteen":2}])"},
                    KeyPair{"long_other_last_byte",
                            R"([{"a_key_longer_than_fifteen":1},{"a_key_longer_than_fifteeN":2}])"},
                    KeyPair{"long_other_first_byte",
                            R"([{"a_key_longer_than_fifteen":1},{"b_key_longer_than_fifteen":2}])"},
                    KeyPair{"short_and_long", R"([{"a_key":1},{"a_key_longer_than_fifteen":2}])"}),
    [](const testing::TestParamInfo<KeyPair>& info) { return std::string(info.param.name); });

// Reading a value as another kind is a fault of the caller: the sanitizer
// build, which the tests run in, stops it where it happens.
struct WrongRead {
  const char* name;
  void (*read)();
};

class WrongKindRead : public testing::TestWithParam<WrongRead> {};

TEST_P(WrongKindRead, PanicsInTheCheckedBuild) {
  if (!nolvex::json::detail::kCheckedAccess) GTEST_SKIP() << "accessors are checked in the sanitizer build only";
  EXPECT_THROW(GetParam().read(), nolvex::Panic);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, WrongKindRead,
    testing::Values(WrongRead{"number_as_string", [] { (void)Value(1).as_string(); }},
                    WrongRead{"string_as_array", [] { (void)Value("s").as_array(); }},
                    WrongRead{"array_as_object", [] { (void)Value(Array{}).as_object(); }},
                    WrongRead{"object_as_array", [] { (void)Value(Object{}).as_array(); }},
                    WrongRead{"negative_as_unsigned", [] { (void)Value(-1).as_uint(); }},
                    WrongRead{"unsigned_as_signed", [] { (void)Value(1).as_int(); }},
                    WrongRead{"bool_as_float", [] { (void)Value(true).as_float(); }},
                    WrongRead{"float_as_bool", [] { (void)Value(1.5).as_bool(); }},
                    WrongRead{"null_as_string", [] { (void)Value().as_string(); }},
                    WrongRead{"float_as_big_integer", [] { (void)Value(1.5).big_integer_text(); }}),
    [](const testing::TestParamInfo<WrongRead>& info) { return std::string(info.param.name); });

TEST(JsonValue, RightKindReadsPass) {
  EXPECT_EQ(Value(-1).as_int(), -1);
  EXPECT_EQ(Value(7).as_uint(), 7u);
  EXPECT_EQ(Value(1.5).as_float(), 1.5);
  EXPECT_TRUE(Value(true).as_bool());
  EXPECT_EQ(Value::big_integer("123456789012345678901234567890").big_integer_text(),
            "123456789012345678901234567890");
  EXPECT_EQ(Value("s").as_string(), "s");
  EXPECT_TRUE(Value(Array{}).as_array().empty());
  EXPECT_TRUE(Value(Object{}).as_object().empty());
}

// Only a string held inside its value lends out its block; the text is the
// block's first bytes.
TEST(JsonValue, InlineStringBlock) {
  const Value doc = *parse(R"(["fourteen bytes","short","a string longer than fourteen",1,null])");
  const std::span<const Value> items = doc.as_array();
  for (const Value* v : {&items[0], &items[1]}) {
    ASSERT_NE(v->inline_string_block(), nullptr) << v->as_string();
    EXPECT_EQ(std::string_view(v->inline_string_block(), v->as_string().size()), v->as_string());
  }
  const Value built("built");
  EXPECT_EQ(built.inline_string_block(), built.as_string().data());
  EXPECT_EQ(items[2].inline_string_block(), nullptr);
  EXPECT_EQ(Value(std::string(15, 'x')).inline_string_block(), nullptr);
  EXPECT_EQ(items[3].inline_string_block(), nullptr);
  EXPECT_EQ(items[4].inline_string_block(), nullptr);
}

// The unbranched reading gives as_string's text, at the same address, for a
// string held in every place: inside the value, in a root array's block, in
// a nested object's block, on the heap, in the text a viewing parse read,
// made in code, copied and moved.
TEST(JsonValue, UnbranchedStringReadsAsAsString) {
  std::string doc = "[";
  for (std::size_t length : {0, 1, 7, 8, 13, 14, 15, 16, 31, 32, 33, 95, 96, 97, 300}) {
    const std::string text(length, 'k');
    doc += "\"" + text + "\", {\"key\": \"" + text + "\", \"list\": [\"" + text + "\"]}, [\"" + text + "\"], \"e\\\\" + text + "\", ";
  }
  doc += "\"end\"]";
  const Value parsed = *parse(doc);
  const Value viewed = *parse_viewing(doc);
  std::vector<Value> strings;
  const auto gather = [&](const auto& self, const Value& v) -> void {
    if (v.is_string()) strings.push_back(v);
    if (v.is_array()) {
      for (const Value& e : v.as_array()) self(self, e);
    }
    if (v.is_object()) {
      for (const auto& m : v.as_object()) self(self, m.second);
    }
  };
  gather(gather, parsed);
  const auto check = [](const Value& v) {
    EXPECT_EQ(v.as_string_unbranched().data(), v.as_string().data()) << v.as_string();
    EXPECT_EQ(v.as_string_unbranched().size(), v.as_string().size()) << v.as_string();
    // The string crusher's block copies count on this.
    EXPECT_EQ(v.inline_string_block() != nullptr, v.as_string().size() <= Value::kMaxInlineString) << v.as_string();
  };
  const auto check_all = [&](const auto& self, const Value& v) -> void {
    if (v.is_string()) check(v);
    if (v.is_array()) {
      for (const Value& e : v.as_array()) self(self, e);
    }
    if (v.is_object()) {
      for (const auto& m : v.as_object()) self(self, m.second);
    }
  };
  check_all(check_all, parsed);
  check_all(check_all, viewed);
  gather(gather, viewed);
  ASSERT_GT(strings.size(), 120u);
  for (const Value& copy : strings) check(copy);
  for (std::size_t length : {0, 14, 15, 200}) check(Value(std::string(length, 'b')));
}

}  // namespace
