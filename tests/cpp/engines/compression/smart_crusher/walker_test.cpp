/*
 * Tests walking a parsed JSON value with a SmartCrusherConfig. walk_value returns a new value and
 * a label: long strings become ccr markers stored under their content hash, and arrays go to a
 * crusher chosen by their elements' kinds. Crushers that drop elements leave a "_ccr_dropped"
 * pager. Strings holding JSON are walked inside, and values at kMaxWalkDepth are left alone. The
 * later tests check that walk_to_compact, given the value alone or also its input text, writes
 * exactly the compact text of the walked value and stores as many entries.
 */
#include "engines/compression/smart_crusher/walker.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "hash/content_hash.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"

namespace {

using namespace nolvex::compression;
namespace json = nolvex::json;

// A parse failure is recorded by EXPECT_TRUE and a null value is returned, so the calling test
// goes on to report its own mismatches.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// Writes s as a JSON string literal, quotes and escapes included, so it can be spliced into input
// and expected texts.
std::string quoted(const std::string& s) {
  std::string out;
  json::write_string(s, out);
  return out;
}

// Each test takes its own config, and the store counts it checks (zero or one) assume the store
// starts empty.
SmartCrusherConfig fresh_config() { return init_smart_crusher_config(); }

struct Walked {
  std::string text;
  std::string label;
};

// Walks from the given depth, so passing kMaxWalkDepth puts the root itself at the limit.
Walked walk(std::string_view input, const SmartCrusherConfig& config, std::uint64_t depth = 0) {
  WalkResult r = walk_value(parse(input), depth, config);
  return {json::write_compact(r.value), r.label};
}

// The pager a crusher leaves for the value `whole` (compact JSON) of `total`
// elements or members, the first left out at `first`, as a member: "key":"text".
std::string dropped_member(const std::string& whole, std::uint64_t total, std::uint64_t first) {
  // The pager is keyed by content_hash12 of the whole compact text and is written as a string
  // holding JSON, so its inner quotes come out escaped. valid_indices runs from first to total -
  // 1: total 12 and first 1 give "1..11".
  const std::string key = nolvex::hash::content_hash12(whole);
  return quoted("_ccr_dropped") + ":" +
         quoted("{\"_nolvex_pager\":{\"hash\":\"" + key + "\",\"instruction\":\"Call nolvex_expand('" + key +
                "', index) to retrieve specific rows\",\"total_items\":" + std::to_string(total) +
                ",\"valid_indices\":\"" + std::to_string(first) + ".." + std::to_string(total - 1) + "\"}}");
}

TEST(Walker, ScalarsPassUnchanged) {
  const auto config = fresh_config();
  for (const char* text : {"null", "true", "3", "-2", "2.5", R"("short")", "[]", "{}"}) {
    const Walked w = walk(text, config);
    EXPECT_EQ(w.text, text);
    EXPECT_EQ(w.label, "");
  }
}

TEST(Walker, LongStringBecomesMarkerAndIsStored) {
  const auto config = fresh_config();
  // 256 bytes is the last length kept in place. 257 becomes a marker naming its hash, kind
  // "string" and size "257B", and the store entry keeps the original text with kind 0.
  const std::string kept(256, 'a');
  const std::string moved(257, 'a');
  const std::string key = nolvex::hash::content_hash12(moved);

  EXPECT_EQ(walk(quoted(kept), config).text, quoted(kept));
  const Walked w = walk(quoted(moved), config);
  EXPECT_EQ(w.text, quoted("<<ccr:" + key + ",string,257B>>"));
  EXPECT_EQ(w.label, "string_ccr:string");
  const auto entry = config.ccr_store->get_for_test(key);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->content, moved);
  EXPECT_EQ(entry->kind, 0);

  // The same string again is the same key and still one entry.
  walk("[" + quoted(moved) + "," + quoted(moved) + "]", config);
  EXPECT_EQ(config.ccr_store->size_for_test(), 1u);
}

TEST(Walker, OffloadFollowsTheCcrSwitches) {
  const std::string moved(300, 'a');
  // Unary plus turns each captureless lambda into a plain function pointer, so the braced list has
  // one element type. Either switch alone keeps the string in place and stores nothing.
  for (auto tweak : {+[](SmartCrusherConfig& c) { c.crush.ccr_enabled = false; },
                     +[](SmartCrusherConfig& c) { c.crush.lossless_only = true; }}) {
    auto config = fresh_config();
    tweak(config);
    EXPECT_EQ(walk(quoted(moved), config).text, quoted(moved));
    EXPECT_EQ(config.ccr_store->size_for_test(), 0u);
  }
}

TEST(Walker, WithoutStoreLongStringsStayInPlace) {
  auto config = fresh_config();
  // With no store the walk leaves long strings as they are and gives no label.
  config.ccr_store.reset();
  const std::string text(300, 'a');
  const Walked w = walk(quoted(text), config);
  EXPECT_EQ(w.text, quoted(text));
  EXPECT_EQ(w.label, "");
}

TEST(Walker, DepthLimitLeavesDeepValuesAlone) {
  const auto config = fresh_config();
  const std::string moved(420, 'd');
  // A string at depth kMaxWalkDepth is left alone, and one level shallower it is offloaded. That
  // one entry is the only one stored.
  EXPECT_EQ(walk(quoted(moved), config, kMaxWalkDepth).text, quoted(moved));
  EXPECT_EQ(walk(quoted(moved), config, kMaxWalkDepth - 1).label, "string_ccr:string");
  EXPECT_EQ(config.ccr_store->size_for_test(), 1u);
}

TEST(Walker, EmbeddedJsonThatWalkingLeavesEqualStaysAsWritten) {
  const auto config = fresh_config();
  const std::string doc = "{\"a\": [1, 2],  \"b\": \"" + std::string(400, 'x') + "\"}";
  // The inner string is long, but a document string is never offloaded whole;
  // its own long member is walked like any other.
  const Walked w = walk("[" + quoted("[1, 2]  ") + "]", config);
  EXPECT_EQ(w.text, "[" + quoted("[1, 2]  ") + "]");
  EXPECT_EQ(w.label, "");
  const Walked inner = walk(quoted(doc), config);
  // The inner label is wrapped in string_json[...]: here it holds the offload of the 400-byte
  // member.
  EXPECT_EQ(inner.label, "string_json[string_ccr:string]");
}

TEST(Walker, EmbeddedJsonIsRewrittenCompactWhenWalkingChangesIt) {
  const auto config = fresh_config();
  const std::string doc = "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1000, 12]";
  const Walked w = walk(quoted(doc), config);
  // Twelve numbers are crushed to three plus the pager, and the changed document is written back
  // compact inside the string. Only the label's ends are fixed, so its middle is not asserted.
  EXPECT_EQ(w.text, quoted("[1,1000,12,{" + dropped_member("[1,2,3,4,5,6,7,8,9,10,1000,12]", 12, 1) + "}]"));
  EXPECT_EQ(w.label.rfind("string_json[number:adaptive(12->3,", 0), 0u) << w.label;
  EXPECT_EQ(w.label.substr(w.label.size() - 9), ")(12->3)]") << w.label;
}

TEST(Walker, ShortArraysAreWalkedElementByElement) {
  const auto config = fresh_config();
  const std::string moved(300, 'a');
  // The two texts differ by one byte, so they get two keys. Each element is walked on its own, and
  // their labels are joined by a comma.
  const Walked w = walk("[{\"s\":" + quoted(moved) + "},{\"t\":" + quoted(moved + "b") + "}]", config);
  EXPECT_EQ(w.label, "string_ccr:string,string_ccr:string");
  EXPECT_EQ(w.text.find(moved), std::string::npos);
}

TEST(Walker, CrushedArraysAreNotWalked) {
  const auto config = fresh_config();
  const std::string moved(300, 'a');
  std::string rows = "[";
  for (int i = 0; i < 6; ++i) rows += (i ? "," : "") + std::string("{\"s\":") + quoted(moved) + "}";
  rows += "]";
  // Six rows go to the array crusher as a whole: their long strings are not offloaded and nothing
  // is stored.
  const Walked w = walk(rows, config);
  EXPECT_NE(w.text.find(moved), std::string::npos);
  EXPECT_EQ(config.ccr_store->size_for_test(), 0u);
}

TEST(Walker, DispatchByElementKinds) {
  const auto config = fresh_config();
  struct Case {
    const char* input;
    const char* label_prefix;
  };
  // Five elements each. Nulls alone count as mixed. Booleans and arrays of arrays reach no crusher
  // and give an empty label.
  const Case cases[] = {
      {"[1,2,3,4,5]", "number:passthrough(5->5)"},
      {R"(["a","b","c","d","e"])", "string:passthrough(5->5)"},
      {"[null,null,null,null,null]", "mixed:passthrough(5->5)"},
      {R"([1,2,3,4,"x"])", "mixed:passthrough(5->5)"},
      {"[true,false,true,false,true]", ""},
      {"[[1],[2],[3],[4],[5]]", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(walk(c.input, config).label, c.label_prefix) << c.input;
}

TEST(Walker, ArraysOfArraysAreWalkedInside) {
  const auto config = fresh_config();
  const Walked w = walk("[[1,2,3,4,5,6,7,8,9,10,1000,12],[1],[2],[3],[4]]", config);
  // Only the first inner array is long enough to be crushed and paged; the one-element arrays come
  // back as they were.
  EXPECT_EQ(w.text, "[[1,1000,12,{" + dropped_member("[1,2,3,4,5,6,7,8,9,10,1000,12]", 12, 1) + "}],[1],[2],[3],[4]]");
}

TEST(Walker, ObjectKeyCrusherSeesObjectsOfFiveKeysOrMore) {
  const auto config = fresh_config();
  const std::string big(100, 'v');
  // Builds keys k0 and up, each holding a 100-byte string, so member count is the only thing that
  // changes between calls.
  auto object_of = [&](int keys) {
    std::string o = "{";
    for (int i = 0; i < keys; ++i) o += (i ? "," : "") + quoted("k" + std::to_string(i)) + ":" + quoted(big);
    return o + "}";
  };
  // Nine or more large members are thinned; fewer come back whole.
  EXPECT_EQ(walk(object_of(4), config).text, object_of(4));
  EXPECT_EQ(walk(object_of(8), config).label, "");
  EXPECT_EQ(walk(object_of(10), config).label, "object:adaptive(10->3 keys)");
}

TEST(Walker, ObjectLabelsAreMembersInKeyOrderThenTheKeyCrusher) {
  const auto config = fresh_config();
  const std::string big(100, 'v');
  std::string o = "{";
  for (int i = 0; i < 10; ++i) o += (i ? "," : "") + quoted("k" + std::to_string(i)) + ":" + quoted(big);
  o += ",\"a\":" + quoted(std::string(300, 'a')) + ",\"b\":[1,2,3,4,5]}";
  const Walked w = walk(o, config);
  // The marker and the short array are small members, kept beside the tail k9.
  EXPECT_EQ(w.label, "string_ccr:string,number:passthrough(5->5),object:adaptive(12->3 keys)");
  // The head k0 is dropped and the tail k9 kept, per the label's 12->3 keys.
  EXPECT_EQ(w.text.find("\"k0\""), std::string::npos);
  EXPECT_NE(w.text.find("\"k9\""), std::string::npos);
}

TEST(Walker, InputIsNeverModified) {
  const auto config = fresh_config();
  const json::Value input = parse("[\"" + std::string(300, 'z') + "\",[1,2,3,4,5,6,7,8,9,10]]");
  const json::Value copy = input;
  // The result is discarded: only the input's equality with its copy is checked.
  walk_value(input, 0, config);
  EXPECT_EQ(input, copy);
}

}  // namespace

namespace {

using namespace nolvex::compression;
namespace json = nolvex::json;

// body is spliced in without escaping, so it must hold no quote, backslash or control character.
// The ids run from 100 upward.
std::string rows_of(int n, const std::string& body) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    out += (i ? "," : "") + std::string("{\"body\":\"") + body + "\",\"id\":" + std::to_string(100 + i) + "}";
  }
  return out + "]";
}

TEST(Walker, CompactedRowsReplaceTheArrayByTheirText) {
  const auto config = init_smart_crusher_config();
  std::string rows = "[";
  for (int i = 0; i < 20; ++i) rows += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"name\":\"user" + std::to_string(i) + "\"}";
  rows += "]";
  // Twenty rows with the same keys and scalar values become a single string: a table whose header
  // gives the row count and typed keys. The label records that text's length.
  const WalkResult r = walk_value(*json::parse(rows), 0, config);
  ASSERT_TRUE(r.value.is_string());
  const std::string_view text = r.value.as_string();
  EXPECT_EQ(text.rfind("[20]{id:int,name:string}\n", 0), 0u) << text;
  EXPECT_EQ(r.label, "lossless:table(20->len=" + std::to_string(text.size()) + ")");
}

TEST(Walker, DroppedRowsEndWithThePagerAsAString) {
  const auto config = init_smart_crusher_config();
  const std::string body(200, 'b');
  // Rows with 200-byte bodies are sampled instead of tabled. The last element is an object whose
  // only member is the pager, held as a string.
  const WalkResult r = walk_value(*json::parse(rows_of(20, body)), 0, config);
  ASSERT_TRUE(r.value.is_array());
  const auto out = r.value.as_array();
  ASSERT_GE(out.size(), 2u);
  const json::Value& last = out.back();
  ASSERT_TRUE(last.is_object());
  ASSERT_EQ(last.as_object().size(), 1u);
  const json::Value* pager = last.as_object().find("_ccr_dropped");
  ASSERT_TRUE(pager && pager->is_string());
  EXPECT_NE(pager->as_string().find("_nolvex_pager"), std::string::npos);
  // The label counts the kept rows, not the pager element.
  EXPECT_EQ(r.label, "smart_sample(20->" + std::to_string(out.size() - 1) + ")");
}

TEST(Walker, StringHoldingRowsThatCompactBecomesTheirText) {
  const auto config = init_smart_crusher_config();
  std::string rows = "[";
  for (int i = 0; i < 20; ++i) rows += (i ? ", " : "") + std::string("{\"id\": ") + std::to_string(i) + ", \"name\": \"user" + std::to_string(i) + "\"}";
  rows += "]";
  std::string quoted_rows;
  json::write_string(rows, quoted_rows);
  // The rows are a JSON document inside a string, spaces and all. The walk parses them and tables
  // them to the same text, and the label is wrapped in string_json[...].
  const WalkResult r = walk_value(*json::parse(quoted_rows), 0, config);
  ASSERT_TRUE(r.value.is_string());
  EXPECT_EQ(r.value.as_string().rfind("[20]{id:int,name:string}\n0,user0\n", 0), 0u);
  EXPECT_EQ(r.label.rfind("string_json[lossless:table(20->len=", 0), 0u) << r.label;
}

// Every crusher that keeps fewer elements or members than it was given
// stores the value as it was given and leaves the pager, which names the
// first one left out.
TEST(Walker, CrushersThatDropLeaveThePagerOfTheStoredValue) {
  // Twelve strings, "v1.10" through "v1.21".
  std::string strings = "[";
  for (int i = 10; i < 22; ++i) strings += (i > 10 ? "," : "") + quoted("v1." + std::to_string(i));
  strings += "]";
  const std::string big(100, 'v');
  std::string object = "{";
  for (int i = 0; i < 10; ++i) object += (i ? "," : "") + quoted("k" + std::to_string(i)) + ":" + quoted(big);
  object += "}";
  struct Case {
    const char* name;
    std::string input;
    std::string kept;    // the output without its closing bracket or brace
    std::string whole;   // the stored text
    std::uint64_t total;
    std::uint64_t first;
    char close;
  } cases[] = {
      {"numbers", "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1000, 12]", "[1,1000,12,{", "[1,2,3,4,5,6,7,8,9,10,1000,12]", 12, 1,
       ']'},
      {"strings", strings, "[\"v1.10\",\"v1.15\",\"v1.21\",{", strings, 12, 1, ']'},
      {"mixed", "[7,1,2,3,4,5,6,7,8,9,10,\"a\"]", "[7,10,\"a\",{", "[7,1,2,3,4,5,6,7,8,9,10,\"a\"]", 12, 1, ']'},
      {"object", object,
       "{" + quoted("k0") + ":" + quoted(big) + "," + quoted("k4") + ":" + quoted(big) + "," + quoted("k9") + ":" +
           quoted(big) + ",",
       object, 10, 1, '}'},
  };
  // A fresh config per case means the entry found under the hash can only have come from that
  // case's walk.
  for (const Case& c : cases) {
    const auto config = fresh_config();
    const Walked w = walk(c.input, config);
    const std::string pager = dropped_member(c.whole, c.total, c.first);
    if (c.close == ']') {
      // In an array the pager is the last element, an object of one member, followed by the
      // closing bracket.
      EXPECT_EQ(w.text, c.kept + pager + "}]") << c.name;
    } else {  // a member among the kept ones, in key order: "_ccr_dropped" sorts first
      // kept opens with "{" and ends with a comma, so substr(1, size - 2) leaves just the kept
      // members to place after the pager.
      EXPECT_EQ(w.text, "{" + pager + "," + c.kept.substr(1, c.kept.size() - 2) + "}") << c.name;
    }
    const auto entry = config.ccr_store->get_for_test(nolvex::hash::content_hash12(c.whole));
    ASSERT_TRUE(entry) << c.name;
    EXPECT_EQ(entry->content, c.whole) << c.name;
    EXPECT_EQ(entry->kind, nolvex::ccr::kKindDefault) << c.name;
  }
}

// Eight numbers pass unchanged and store nothing. With ccr disabled the dropped elements leave no
// pager, while with no store the pager is still written, its hash taken from the text.
TEST(Walker, NoPagerWhenNothingIsDroppedOrTheStoreIsOff) {
  const auto config = fresh_config();
  EXPECT_EQ(walk("[1, 2, 3, 4, 5, 6, 7, 8]", config).text, "[1,2,3,4,5,6,7,8]");
  EXPECT_EQ(config.ccr_store->size_for_test(), 0u);
  auto off = fresh_config();
  off.crush.ccr_enabled = false;
  EXPECT_EQ(walk("[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1000, 12]", off).text, "[1,1000,12]");
  auto no_store = fresh_config();
  no_store.ccr_store.reset();
  EXPECT_EQ(walk("[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1000, 12]", no_store).text,
            "[1,1000,12,{" + dropped_member("[1,2,3,4,5,6,7,8,9,10,1000,12]", 12, 1) + "}]");
}

// The root's text written straight from the crusher's result is the text of
// the walked value, whichever way the root array goes.
TEST(Walker, RootTextIsTheWalkedValuesText) {
  // Each name holds an escaped quote and a newline, so the table text must carry escapes through.
  std::string compactable = "[";
  for (int i = 0; i < 20; ++i) {
    compactable += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"name\":\"us\\\"er\\n" +
                   std::to_string(i) + "\"}";
  }
  compactable += "]";
  // Four rows, each with a different single key.
  std::string distinct = "[";
  for (int i = 0; i < 4; ++i) distinct += (i ? "," : "") + std::string("{\"k") + std::to_string(i) + "\":" + std::to_string(i) + "}";
  distinct += "]";
  const std::pair<const char*, std::string> cases[] = {
      {"rows that compact", compactable},
      {"rows dropped behind the pager", rows_of(20, std::string(200, 'b'))},
      {"rows of one key each", distinct},
      {"too few rows", R"([{"a":1},{"a":2}])"},
      {"empty array", "[]"},
      {"objects and numbers", R"([{"a":1},2,{"a":3},4,{"a":5},6,{"a":7}])"},
      {"scalars and floats", R"([1, 0.7546, "a", -1.3480966231238273e-06, true, 12.0, null, 1e+16, 0.50, 1.0e-07])"},
      {"numbers", "[1,2,3,4,5,6,7,8,9,10,11,12]"},
      {"floats", "[0.5, 1.25, -3.75e-08, 0.1, 12.0, 1e+16, 0.30000000000000004, 0.3000000000000000444, 2.5, 1e300, 7.0, 0.0625]"},
      {"an object", R"({"rows":[{"a":1},{"a":2},{"a":3},{"a":4},{"a":5},{"a":6}]})"},
      {"a string", R"("text")"},
      // Arrays short enough that every string is kept: the text written for
      // the pager is the array's, escapes and all.
      {"strings all kept", "[\"a\"," + quoted(std::string(120, 'p')) + ",\"\",\"sixteen bytes ..\",\"caf\u00e9\"]"},
      {"strings with escapes all kept",
       "[" + quoted(std::string(100, 'q') + "\t\"") + ",\"\\n\"," + quoted(std::string(30, 'r')) + ",\"\\u0041\",\"\\u0000\"]"},
  };
  // Three routes are compared: walk_to_compact on the value alone, the compact text of
  // walk_value's result, and walk_to_compact also given the input text. Each route gets a fresh
  // config so stored entries do not cross between them.
  for (const auto& [name, input] : cases) {
    const json::Value value = parse(input);
    const std::string direct = walk_to_compact(value, fresh_config());
    EXPECT_EQ(direct, json::write_compact(walk_value(value, 0, fresh_config()).value)) << name;
    EXPECT_EQ(walk_to_compact(value, fresh_config(), input), direct) << name;
  }
}

// The same for values below the root, which the direct writer also writes
// from where they lie: nested arrays of each kind, strings that walking
// replaces, and the depth limit.
TEST(Walker, NestedTextIsTheWalkedValuesText) {
  const std::string moved = quoted(std::string(300, 'a'));
  std::string deep = quoted(std::string(300, 'd'));
  // Each level wraps the previous text with a 300-byte string beside it, so the innermost 'd'
  // string lies past the depth limit while the outer ones are within it.
  for (std::uint64_t i = 0; i < kMaxWalkDepth; ++i) deep = "[" + deep + "," + moved + "]";
  std::string strings = "[";
  // Thirty short strings cycling s0 to s6, then one text with an error word.
  for (int i = 0; i < 30; ++i) strings += (i ? ",\"s" : "\"s") + std::to_string(i % 7) + "\"";
  strings += ",\"ERROR: disk full\"]";
  // A long float array in three forms, with outliers among them: its kept
  // elements are copied out of the text written for the pager.
  std::string floats = "[[";
  for (int i = 0; i < 400; ++i) {
    char text[40];
    // x lies between -0.5 and 0.499: for i = 1, 7919 % 1000 is 919, so x is 0.419. The three
    // printf forms take turns, and the %.17g form scales every 41st value by 1e9 where it lands
    // (as at i = 82), giving outliers.
    const double x = (i * 7919 % 1000) / 1000.0 - 0.5;
    if (i % 3 == 0) std::snprintf(text, sizeof text, "%.4f", x);
    if (i % 3 == 1) std::snprintf(text, sizeof text, "%.17g", i % 41 == 0 ? x * 1e9 : x * 1e3);
    if (i % 3 == 2) std::snprintf(text, sizeof text, "%.16e", x * 1e-6);
    floats += (i ? ", " : "") + std::string(text);
  }
  // The float array sits inside an outer array beside a number, so it is walked below the root.
  floats += "], 1]";
  const std::pair<const char*, std::string> cases[] = {
      {"long floats with outliers", floats},
      {"rows of mixed scalars", R"([[1,"a",2.5,true,null,-3],[2,"b",0.5,false,null,-4]])"},
      {"mixed rows long enough to crush", R"([[7,1,2,3,4,5,6,7,8,9,10,"a"],[1,2,3,4,5,6,7,8,9,"b",true]])"},
      {"numbers inside arrays", "[[1,2,3,4,5,6,7,8,9,10,1000,12],[1.5,2.5,3.5,4.5,5.5,6.5,7.5,8.5,9.5,1e300]]"},
      // Every form a number is written in, a big integer's literal among them,
      // in the text the pager files and in the kept elements.
      {"numbers of every form", "[[0.1,-0.0,1e22,-1.2345678901234567e-308,123456789012345678901234567890,"
                                "-9223372036854775808,18446744073709551615,5e-324,0.000012,1e16,7,-3,"
                                "-98765432109876543210987654321,2.5,1e300,3]]"},
      // Floats as other writers print them, most of them their own text.
      {"floats of other writers", "[[0.7546, -952620607.354192, -1.3480966231238273e-06, 1.5e-10, 12.0, 1E16, 0.50,"
                                  " 1.0e-07, 0.30000000000000004, 0.3000000000000000444, 373791254.24870634, 0.0317,"
                                  " 7.890243739355598e-07, 1e5, 0.00001, -0.0001, 2.5, 1e300]]"},
      {"strings inside an array", "[" + strings + ",[\"x\"]]"},
      // Kept whole after text already written: the array's text is added on.
      {"strings all kept after other text",
       "[1,[\"a\",\"b\\n\",\"c\",\"d\",\"e\",\"f\"],{\"k\":[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\"]}]"},
      {"nothing to crush", "[[true,false,true,false,true],[[],[[]],[1]],[\"q\\n\"]]"},
      {"strings the walk moves", "[" + moved + ",[" + moved + ",{\"k\":" + moved + "}]]"},
      {"embedded documents", "[" + quoted("[1, 2]  ") + "," + quoted("[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1000, 12]") + "]"},
      {"past the depth limit", deep},
      {"objects at a depth", "[[{\"a\":1},{\"a\":2},{\"a\":3},{\"a\":4},{\"a\":5},{\"a\":6}],[" + moved + "]]"},
  };
  for (const auto& [name, input] : cases) {
    const json::Value value = parse(input);
    // Two configs with separate stores, so the entry counts of the two routes can be compared.
    const auto direct_config = fresh_config();
    const auto walked_config = fresh_config();
    const std::string direct = walk_to_compact(value, direct_config);
    EXPECT_EQ(direct, json::write_compact(walk_value(value, 0, walked_config).value)) << name;
    // Both routes must store the same number of entries, not just write the same text.
    EXPECT_EQ(direct_config.ccr_store->size_for_test(), walked_config.ccr_store->size_for_test()) << name;
    // Told its text, the walk copies the floats whose literals are their text.
    const auto source_config = fresh_config();
    EXPECT_EQ(walk_to_compact(value, source_config, input), direct) << name;
    EXPECT_EQ(source_config.ccr_store->size_for_test(), direct_config.ccr_store->size_for_test()) << name;
  }
}

}  // namespace
