#include "json/value.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "json/parse.hpp"
#include "json/write.hpp"

namespace {

using nolvex::json::Array;
using nolvex::json::Object;
using nolvex::json::parse;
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

}  // namespace
