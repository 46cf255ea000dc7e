/*
 * Tests of the pager note. pager_text writes a JSON object naming the hash, an instruction to call
 * nolvex_expand, the total and the valid index range. page_rows hashes the whole array text with
 * short_hash, stores it in a CcrStore under that key with a kind, and returns the key and the
 * note. items_json writes arrays with object members ordered by key at every depth.
 */
#include "engines/compression/smart_crusher/pager.hpp"

#include <gtest/gtest.h>

#include "hash/content_hash.hpp"
#include "engines/compression/smart_crusher/json_fixture.hpp"

namespace {

using namespace nolvex::compression;
using nolvex::json::Value;

Value parse(std::string_view text) { return nolvex::testing::parse_fixture(text); }

TEST(Pager, TextNamesTheKeyTheCountAndTheRange) {
  // The range runs from the given start to total minus one: 20 items from 3 give 3..19.
  EXPECT_EQ(pager_text("0123456789ab", 20, 3),
            R"({"_nolvex_pager":{"hash":"0123456789ab","instruction":"Call nolvex_expand('0123456789ab', index) )"
            R"(to retrieve specific rows","total_items":20,"valid_indices":"3..19"}})");
  EXPECT_EQ(pager_text("k", 10, 0).find(R"("valid_indices":"0..9")") != std::string::npos, true);
}

TEST(Pager, StoresTheWholeArrayUnderItsShortHash) {
  nolvex::ccr::CcrStore store;
  const std::string whole = R"([{"a":1},{"a":2}])";
  const PagerNote note = page_rows(whole, 2, 1, &store, nolvex::ccr::kKindDefault);
  EXPECT_EQ(note.key, "786c0999bdea");
  EXPECT_EQ(note.key, short_hash(whole));
  EXPECT_EQ(note.text, pager_text(note.key, 2, 1));
  ASSERT_TRUE(store.get_for_test(note.key).has_value());
  EXPECT_EQ(store.get_for_test(note.key)->content, whole);
  EXPECT_EQ(store.get_for_test(note.key)->kind, nolvex::ccr::kKindDefault);

  // Paging the same text again replaces the stored entry's kind and adds no second entry.
  page_rows(whole, 2, 1, &store, nolvex::ccr::kKindPreview);
  EXPECT_EQ(store.size_for_test(), 1u);
  EXPECT_EQ(store.get_for_test(note.key)->kind, nolvex::ccr::kKindPreview);

  // Without a store only the put is skipped.
  EXPECT_EQ(page_rows(whole, 2, 1, nullptr, 0).text, note.text);
}

TEST(Pager, HandsAGivenUpTextToTheStore) {
  nolvex::ccr::CcrStore store;
  std::string whole(102, '1');  // no room beyond the text
  whole.front() = '[';
  whole.back() = ']';
  const std::string want = whole;
  std::string kept = whole;
  // Without a store the moved text is left as it was; with one it is taken into the store and the
  // source is left empty.
  EXPECT_EQ(page_rows(std::move(kept), 1, 1, nullptr, 0).key, short_hash(want));
  EXPECT_EQ(kept, want);  // no store, nothing taken
  const PagerNote note = page_rows(std::move(whole), 1, 1, &store, nolvex::ccr::kKindPreview);
  EXPECT_EQ(note.key, short_hash(want));
  EXPECT_EQ(note.text, pager_text(note.key, 1, 1));
  EXPECT_TRUE(whole.empty());
  EXPECT_EQ(store.get_for_test(note.key)->content, want);
  EXPECT_EQ(store.get_for_test(note.key)->kind, nolvex::ccr::kKindPreview);
}

TEST(Pager, ArrayTextIgnoresMemberOrder) {
  const Value a = parse(R"([{"b":1,"a":2},{"y":[1,{"d":1,"c":2}]}])");
  const Value b = parse(R"([{"a":2,"b":1},{"y":[1,{"c":2,"d":1}]}])");
  // Members given as b, a and the nested d, c come out sorted, so both inputs give one text.
  EXPECT_EQ(items_json(a.as_array()), R"([{"a":2,"b":1},{"y":[1,{"c":2,"d":1}]}])");
  EXPECT_EQ(items_json(a.as_array()), items_json(b.as_array()));
  EXPECT_EQ(items_json({}), "[]");
}

}  // namespace
