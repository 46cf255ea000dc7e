/*
 * Tests crush_object_array. It takes an array of JSON objects and a SmartCrusherConfig and returns
 * a CrushResult holding a strategy label, the kept items, optional compacted text, and, when rows
 * are dropped, a store key and pager text that point at the whole array kept in config.ccr_store.
 * The first tests walk the order of decisions: short arrays stay whole, then preview, then a
 * lossless table when its savings reach the minimum, then lossless_only, then lossy strategies
 * such as top_n, smart_sample, time_series and cluster. Later tests check the texts mode, where
 * item_rows index into row_texts, and an unlabelled mode that must keep the same rows. The last
 * test checks real data files when they are present.
 */
#include "engines/compression/smart_crusher/object_array_crusher.hpp"

#include <gtest/gtest.h>

#include "engines/compression/smart_crusher/compaction/formatter.hpp"
#include "engines/compression/smart_crusher/pager.hpp"
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>

#include "hash/content_hash.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"

namespace {

using namespace nolvex::compression;
using nolvex::json::Value;

// Builds an object from key/value pairs; insert_or_assign means a repeated key keeps its last
// value.
Value object(std::initializer_list<std::pair<const char*, Value>> members) {
  nolvex::json::Object out;
  for (const auto& [key, value] : members) out.insert_or_assign(key, value);
  return Value(std::move(out));
}

// n rows {"id":i,"name":"user<i>"}: a table saves well over the threshold.
Value users(int n) {
  // Ids are stored as uint64, so the table header types them as int.
  nolvex::json::Array rows;
  for (int i = 0; i < n; ++i) {
    rows.push_back(object({{"id", Value(static_cast<std::uint64_t>(i))}, {"name", Value("user" + std::to_string(i))}}));
  }
  return Value(std::move(rows));
}

// Writes every compaction as a text of one fixed length.
class FixedLengthFormatter final : public CompactionFormatter {
 public:
  // Reports one fixed length for any compaction, so a test can put the savings exactly on either
  // side of the minimum.
  explicit FixedLengthFormatter(std::size_t length) : length_(length) {}
  std::string_view name() const override { return "fixed"; }
  std::string format(const Compaction&) const override { return std::string(length_, 'x'); }
  // Agrees with format(), since both use length_.
  std::uint64_t formatted_len(const Compaction&) const override { return length_; }

 private:
  std::size_t length_;
};

TEST(ObjectArrayCrusher, ShortArraysStayWhole) {
  // Zero, one and eight rows all come back unchanged with no pager or compaction; eight rows is
  // still at the limit.
  for (int n : {0, 1, 8}) {
    const Value rows = users(n);
    const CrushResult out = crush_object_array(rows.as_array(), init_smart_crusher_config());
    EXPECT_EQ(out.strategy, "none:adaptive_at_limit") << n;
    EXPECT_EQ(Value(out.items), rows);
    EXPECT_TRUE(out.pager_text.empty());
    EXPECT_FALSE(out.compacted.has_value());
  }
}

TEST(ObjectArrayCrusher, PreviewShowsTheFirstRowsAndStoresAll) {
  const Value rows = users(10);
  SmartCrusherConfig config = init_smart_crusher_config();
  // Keeps the first three rows and stores the whole array's compact text under the returned key,
  // with the preview kind.
  config.crush.preview_rows = 3;
  const CrushResult out = crush_object_array(rows.as_array(), config);
  EXPECT_EQ(out.strategy, "preview:10->3");
  ASSERT_EQ(out.items.size(), 3u);
  EXPECT_EQ(out.items[2], rows.as_array()[2]);
  const std::string whole = nolvex::json::write_compact(rows);
  ASSERT_TRUE(out.ccr_key.has_value());
  // pager_text takes the key, the total row count (10) and the number of rows shown (3).
  EXPECT_EQ(out.pager_text, pager_text(*out.ccr_key, 10, 3));
  EXPECT_EQ(config.ccr_store->get_for_test(*out.ccr_key)->content, whole);
  EXPECT_EQ(config.ccr_store->get_for_test(*out.ccr_key)->kind, nolvex::ccr::kKindPreview);

  // One row short of the whole array still previews; the whole array does not.
  config.crush.preview_rows = 9;
  EXPECT_EQ(crush_object_array(rows.as_array(), config).items.size(), 9u);
  config.crush.preview_rows = 10;
  // A preview as long as the array is not taken; the ten user rows then compact as a table
  // instead.
  EXPECT_EQ(crush_object_array(rows.as_array(), config).strategy, "lossless:table");
}

TEST(ObjectArrayCrusher, LosslessTableReplacesTheArray) {
  const Value rows = users(20);
  SmartCrusherConfig config = init_smart_crusher_config();
  const CrushResult out = crush_object_array(rows.as_array(), config);
  EXPECT_EQ(out.strategy, "lossless:table");
  EXPECT_EQ(out.format, "table");
  ASSERT_TRUE(out.compacted.has_value());
  // The first 25 characters are the header: the row count in brackets, each field with its type,
  // then a newline.
  EXPECT_EQ(out.compacted->substr(0, 25), "[20]{id:int,name:string}\n");
  EXPECT_TRUE(out.items.empty());  // the text stands for every row
  EXPECT_TRUE(out.pager_text.empty());
  // The lossless table path puts nothing in the store.
  EXPECT_EQ(config.ccr_store->size_for_test(), 0u);
}

// Nine rows whose compact JSON adds up, with brackets and commas, to 200 bytes.
Value two_hundred_bytes() {
  nolvex::json::Array rows;
  for (int i = 0; i < 9; ++i) {
    // Row 0 writes as {"a":"<14 p>"}, which is 22 bytes, and each other row is 21 bytes: 22 + 8*21
    // = 190, plus 8 commas and 2 brackets = 200.
    rows.push_back(object({{"a", Value(std::string(i == 0 ? 14 : 13, 'p'))}}));
  }
  Value out(std::move(rows));
  EXPECT_EQ(nolvex::json::write_compact(out).size(), 200u);
  return out;
}

TEST(ObjectArrayCrusher, SavingsOfExactlyTheMinimumAreTaken) {
  const Value rows = two_hundred_bytes();
  SmartCrusherConfig config = init_smart_crusher_config();
  config.formatter = std::make_shared<FixedLengthFormatter>(170);  // saves 0.15
  CrushResult out = crush_object_array(rows.as_array(), config);
  EXPECT_EQ(out.strategy, "lossless:table");
  EXPECT_EQ(out.compacted, std::string(170, 'x'));

  // 171 bytes saves only 29/200 = 0.145, just under the 30/200 that 170 bytes met, so the table is
  // refused.
  config.formatter = std::make_shared<FixedLengthFormatter>(171);
  out = crush_object_array(rows.as_array(), config);
  // Only the strategy's prefix is checked, so whichever lossy strategy follows is left open.
  EXPECT_NE(out.strategy.substr(0, 9), "lossless:");
  EXPECT_FALSE(out.compacted.has_value());
}

TEST(ObjectArrayCrusher, LosslessOnlyKeepsEveryRow) {
  const Value rows = two_hundred_bytes();
  SmartCrusherConfig config = init_smart_crusher_config();
  // 500 bytes is larger than the 200-byte array, so no table saves anything; lossless_only then
  // returns every row with no pager.
  config.formatter = std::make_shared<FixedLengthFormatter>(500);
  config.crush.lossless_only = true;
  const CrushResult out = crush_object_array(rows.as_array(), config);
  EXPECT_EQ(out.strategy, "lossless_only:uncompacted");
  EXPECT_EQ(Value(out.items), rows);
  EXPECT_TRUE(out.pager_text.empty());

  // Without compaction settings no table is tried at all.
  config.compaction.reset();
  // A one-byte text would save almost everything, yet with compaction settings reset the result
  // stays uncompacted, so the formatter is never reached.
  config.formatter = std::make_shared<FixedLengthFormatter>(1);
  EXPECT_EQ(crush_object_array(users(20).as_array(), config).strategy, "lossless_only:uncompacted");
}

TEST(ObjectArrayCrusher, RejectedCompactionsLeaveTheirStoredCells) {
  nolvex::json::Array rows;
  for (int i = 0; i < 9; ++i) {
    // Nine long cells, each 300 copies of its own letter; the 100000-byte formatter guarantees
    // that the compaction is rejected.
    rows.push_back(object({{"t", Value(std::string(300, char('a' + i)))}}));
  }
  SmartCrusherConfig config = init_smart_crusher_config();
  config.formatter = std::make_shared<FixedLengthFormatter>(100000);
  const CrushResult out = crush_object_array(rows, config);
  EXPECT_FALSE(out.compacted.has_value());
  for (int i = 0; i < 9; ++i) {
    const std::string text(300, char('a' + i));
    // Each cell's text is found in the store under its content_hash12 even though no compacted
    // text is returned.
    EXPECT_TRUE(config.ccr_store->get_for_test(nolvex::hash::content_hash12(text)).has_value()) << i;
  }
}

TEST(ObjectArrayCrusher, ManyDistinctKeysSkipTheTableQuickly) {
  nolvex::json::Array rows;
  // Every row has a key of its own, 20000 keys in all; the test checks only that no compacted text
  // comes back.
  for (int i = 0; i < 20000; ++i) {
    nolvex::json::Object row;
    row.insert_or_assign("k" + std::to_string(i), Value(static_cast<std::uint64_t>(i)));
    rows.emplace_back(std::move(row));
  }
  const CrushResult out = crush_object_array(rows, init_smart_crusher_config());
  EXPECT_FALSE(out.compacted.has_value());
}

}  // namespace

namespace {

// Filler text without error words or commas.
const std::string kWords =
    "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et dolore "
    "magna aliqua ut enim ad minim veniam quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo "
    "consequat duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore eu fugiat nulla pariatur";

// Pads values below 10 with a leading zero (7 gives "07", 12 gives "12"), so row texts in a case
// have equal lengths.
std::string two_digits(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }

struct Kept {
  std::vector<int> rows;  // indices of the input rows that come back, in order
  std::string key;        // the pager's key; empty for no pager
  std::uint64_t first = 0;  // where its valid_indices start
};

// Checks the strategy and that the items are exactly the listed input rows in order. With an empty
// expected key it checks only that pager_text is empty. Otherwise it checks the key and a pager
// built from the input's row count and kept.first.
void expect_kept(const Value& rows, const CrushResult& out, const Kept& kept, const std::string& strategy) {
  EXPECT_EQ(out.strategy, strategy);
  std::vector<Value> expected;
  for (int i : kept.rows) expected.push_back(rows.as_array()[i]);
  EXPECT_EQ(out.items, expected);
  if (kept.key.empty()) {
    EXPECT_TRUE(out.pager_text.empty());
    return;
  }
  EXPECT_EQ(out.ccr_key, kept.key);
  EXPECT_EQ(out.pager_text, pager_text(kept.key, rows.as_array().size(), kept.first));
}

// Calls row(i) for each i from 0 to n-1, in order.
Value rows_from(int n, const std::function<Value(int)>& row) {
  nolvex::json::Array out;
  for (int i = 0; i < n; ++i) out.push_back(row(i));
  return Value(std::move(out));
}

TEST(ObjectArrayCrusherStrategies, UniqueRowsWithoutSignalAreKept) {
  // Twelve rows, each with a distinct note and no score, time or error field; all twelve must come
  // back.
  const Value rows = rows_from(12, [](int i) {
    return object({{"id", Value(static_cast<std::uint64_t>(i))},
                   {"note", Value("row " + two_digits(i) + " " + kWords.substr(0, 193))}});
  });
  const CrushResult out = crush_object_array(rows.as_array(), init_smart_crusher_config());
  EXPECT_EQ(out.strategy, "skip:unique_entities_no_signal");
  EXPECT_EQ(Value(out.items), rows);
  EXPECT_TRUE(out.pager_text.empty());
}

TEST(ObjectArrayCrusherStrategies, TopScoresComeFirst) {
  // Scores fall from 0.99 by 0.03 per row, rounded to two decimals, down to 0.42 at row 19; rows 0
  // to 2 hold the top three.
  const Value rows = rows_from(20, [](int i) {
    return object({{"id", Value(static_cast<std::uint64_t>(i + 1))},
                   {"score", Value(std::round((0.99 - 0.03 * i) * 100) / 100)},
                   {"title", Value("result " + two_digits(i) + " " + kWords.substr(0, 190))}});
  });
  SmartCrusherConfig config = init_smart_crusher_config();
  const CrushResult out = crush_object_array(rows.as_array(), config);
  expect_kept(rows, out, {{0, 1, 2}, "36e385a2f009", 3}, "top_n");
  // The stored entry holds the whole input's compact text, with the default kind rather than the
  // preview kind.
  EXPECT_EQ(config.ccr_store->get_for_test("36e385a2f009")->content, nolvex::json::write_compact(rows));
  EXPECT_EQ(config.ccr_store->get_for_test("36e385a2f009")->kind, nolvex::ccr::kKindDefault);

  // A constant number in [0, 100] passes for a score too: all rows tie and
  // the first three stay.
  const Value versions = rows_from(20, [](int i) {
    // A version of 2 in every row is the constant number that the comment above refers to.
    return object({{"id", Value(static_cast<std::uint64_t>(i))},
                   {"version", Value(std::uint64_t{2})},
                   {"note", Value("entry " + two_digits(i) + " " + kWords.substr(0, 190))}});
  });
  expect_kept(versions, crush_object_array(versions.as_array(), config), {{0, 1, 2}, "0b64983bdb2b", 3}, "top_n");
}

TEST(ObjectArrayCrusherStrategies, SampleKeepsAnchors) {
  const Value rows = rows_from(20, [](int i) {
    // Ids 100 to 119 with identical bodies; the sample keeps rows 1, 5 and 19.
    return object({{"id", Value(static_cast<std::uint64_t>(100 + i))}, {"body", Value(kWords.substr(0, 200))}});
  });
  SmartCrusherConfig config = init_smart_crusher_config();
  expect_kept(rows, crush_object_array(rows.as_array(), config), {{1, 5, 19}, "1d846648d19b", 3}, "smart_sample");

  // Without the store rows still go, but nothing stands for them.
  config = init_smart_crusher_config();
  // With the store switched off, the same rows are kept, the key and pager are empty, and nothing
  // is stored.
  config.crush.ccr_enabled = false;
  expect_kept(rows, crush_object_array(rows.as_array(), config), {{1, 5, 19}, "", 0}, "smart_sample");
  EXPECT_EQ(config.ccr_store->size_for_test(), 0u);
}

TEST(ObjectArrayCrusherStrategies, SampleOfRepeatedContent) {
  // Every message is "entry-NN-" followed by 51 q's, so all rows have the same length.
  auto entry = [](int i) { return object({{"m", Value("entry-" + two_digits(i) + "-" + std::string(51, 'q'))}}); };
  const SmartCrusherConfig config = init_smart_crusher_config();

  const Value plain = rows_from(10, entry);
  // Ten plain rows keep rows 1, 3 and 9.
  expect_kept(plain, crush_object_array(plain.as_array(), config), {{1, 3, 9}, "999f430a19bd", 3}, "smart_sample");

  // Row 5 carries an extra key: the best scored middle anchor.
  const Value extra = rows_from(10, [&](int i) {
    Value row = entry(i);
    if (i == 5) {
      nolvex::json::Object more(row.as_object());
      more.insert_or_assign("x", Value("yes"));
      row = Value(std::move(more));
    }
    return row;
  });
  expect_kept(extra, crush_object_array(extra.as_array(), config), {{1, 5, 9}, "3c6fdd9fb5b0", 3}, "smart_sample");

  // An error row is protected when the selection is trimmed.
  const Value failing = rows_from(10, [&](int i) {
    // "entry-06-error" plus 46 q's is 60 characters, the same as the other rows, so only the word
    // "error" sets row 6 apart.
    return i == 6 ? object({{"m", Value("entry-06-error" + std::string(46, 'q'))}}) : entry(i);
  });
  expect_kept(failing, crush_object_array(failing.as_array(), config), {{0, 1, 6}, "a41962e65f1f", 3},
              "smart_sample");
}

TEST(ObjectArrayCrusherStrategies, TimeSeriesIsTrimmedToTheBudget) {
  // Timestamps run minute by minute from 00 to 29, and the value steps from 10 to 100 at row 20;
  // the kept rows are 0, 1 and 2.
  const Value rows = rows_from(30, [](int i) {
    return object({{"t", Value("2024-01-01T00:" + two_digits(i) + ":00")},
                   {"value", Value(std::uint64_t(i < 20 ? 10 : 100))},
                   {"note", Value(kWords.substr(0, 200))}});
  });
  expect_kept(rows, crush_object_array(rows.as_array(), init_smart_crusher_config()), {{0, 1, 2}, "a600a69abdb7", 3},
              "time_series");
}

TEST(ObjectArrayCrusherStrategies, LogRecordsCluster) {
  const char* levels[] = {"info", "warn", "debug"};
  const Value rows = rows_from(40, [&](int i) {
    std::string detail = "request " + two_digits(i) + " served by worker " + std::to_string(i % 7) + " in time";
    // Row 17 is the only one whose detail mentions an error, and it is kept after rows 0 and 1.
    if (i == 17) detail += " after an error";
    return object({{"detail", Value(detail)},
                   {"level", Value(levels[i % 3])},
                   {"message", Value("handler " + std::to_string(i % 10))}});
  });
  SmartCrusherConfig config = init_smart_crusher_config();
  config.compaction.reset();  // short rows like these would compact instead
  const CrushResult out = crush_object_array(rows.as_array(), config);
  EXPECT_EQ(out.strategy, "cluster");
  EXPECT_EQ(out.items, (std::vector<Value>{rows.as_array()[0], rows.as_array()[1], rows.as_array()[17]}));
}

TEST(ObjectArrayCrusherStrategies, ConstantFieldsCountAsAnOutputRow) {
  // Nine search results, five of them failing: top three plus five must-keep rows.
  const Value rows = rows_from(9, [](int i) {
    // Scores run 0.9 - 0.1*i for rows 0 to 8, and rows 3 to 7 carry "failed".
    return object({{"score", Value(0.9 - 0.1 * i)},
                   {"v", Value("same")},
                   {"t", Value("row " + std::to_string(i) + (i >= 3 && i <= 7 ? " failed" : ""))}});
  });
  SmartCrusherConfig config = init_smart_crusher_config();
  config.compaction.reset();
  CrushResult out = crush_object_array(rows.as_array(), config);
  EXPECT_EQ(out.strategy, "top_n");
  // Eight items: the top three (rows 0 to 2) plus the five failing rows. The pager reports 9 rows
  // in total and 8 shown.
  ASSERT_EQ(out.items.size(), 8u);
  EXPECT_EQ(out.pager_text, pager_text(*out.ccr_key, 9, 8));

  config.crush.factor_constant_fields = true;
  // With constant fields factored out there are nine items, whose first holds {"v":"same"}, and
  // the pager text is empty.
  out = crush_object_array(rows.as_array(), config);
  ASSERT_EQ(out.items.size(), 9u);
  EXPECT_EQ(nolvex::json::write_compact(out.items[0]), R"({"_constant_fields":{"v":"same"}})");
  EXPECT_FALSE(out.items[1].as_object().contains("v"));
  EXPECT_TRUE(rows.as_array()[0].as_object().contains("v"));  // the input is untouched
  EXPECT_TRUE(out.pager_text.empty());
}

// The items as a writer of them gives them: the named rows' texts, else the values.
std::vector<std::string> item_texts(const CrushResult& out) {
  std::vector<std::string> texts;
  if (!out.item_rows.empty()) {
    // Named rows are read from row_texts by index; otherwise each item is written as compact JSON.
    for (const std::size_t r : out.item_rows) texts.emplace_back(out.row_texts->rows()[r]);
  } else {
    for (const Value& item : out.items) texts.push_back(nolvex::json::write_compact(item));
  }
  return texts;
}

// Asked for texts, the crusher names the rows its items would copy, and
// keeps values where it changed them (constant fields taken out).
TEST(ObjectArrayCrusherStrategies, ItemsAsTextsNameTheRowsTheItemsCopy) {
  const Value scored = rows_from(20, [](int i) {
    return object({{"id", Value(static_cast<std::uint64_t>(i + 1))},
                   {"score", Value(std::round((0.99 - 0.03 * i) * 100) / 100)},
                   {"title", Value("result " + two_digits(i) + " " + kWords.substr(0, 190))}});
  });
  const Value anchored = rows_from(20, [](int i) {
    return object({{"id", Value(static_cast<std::uint64_t>(100 + i))}, {"body", Value(kWords.substr(0, 200))}});
  });
  const Value constant = rows_from(9, [](int i) {
    return object({{"score", Value(0.9 - 0.1 * i)},
                   {"v", Value("same")},
                   {"t", Value("row " + std::to_string(i) + (i >= 3 && i <= 7 ? " failed" : ""))}});
  });
  struct Case {
    const char* name;
    const Value* rows;
    std::function<void(SmartCrusherConfig&)> set;
    bool named;  // whether the items are named rows
  };
  // Only the constant-fields-out case yields unnamed items, because its rows differ from the input
  // once "v" is removed.
  const Case cases[] = {
      {"preview", &anchored, [](SmartCrusherConfig& c) { c.crush.preview_rows = 4; }, true},
      {"top_n", &scored, [](SmartCrusherConfig&) {}, true},
      {"smart_sample", &anchored, [](SmartCrusherConfig&) {}, true},
      {"top_n, constant fields kept", &constant, [](SmartCrusherConfig& c) { c.compaction.reset(); }, true},
      {"top_n, constant fields out", &constant,
       [](SmartCrusherConfig& c) {
         c.compaction.reset();
         c.crush.factor_constant_fields = true;
       },
       false},
  };
  for (const Case& c : cases) {
    SmartCrusherConfig as_values = init_smart_crusher_config();
    SmartCrusherConfig as_texts = init_smart_crusher_config();
    c.set(as_values);
    c.set(as_texts);
    const CrushResult values = crush_object_array(c.rows->as_array(), as_values);
    // The third argument asks for items as texts.
    const CrushResult texts = crush_object_array(c.rows->as_array(), as_texts, true);
    EXPECT_EQ(texts.strategy, values.strategy) << c.name;
    EXPECT_EQ(texts.pager_text, values.pager_text) << c.name;
    std::vector<std::string> written;
    for (const Value& item : values.items) written.push_back(nolvex::json::write_compact(item));
    EXPECT_EQ(item_texts(texts), written) << c.name;
    EXPECT_EQ(!texts.item_rows.empty(), c.named) << c.name;
    if (c.named) {
      // In texts mode the items may be empty, or else match item_rows one for one.
      EXPECT_TRUE(texts.items.empty() || texts.items.size() == texts.item_rows.size()) << c.name;
    }
    for (std::size_t i = 0; i < values.items.size() && c.named; ++i) {
      // Each value item must equal the input row that its index in item_rows names.
      EXPECT_EQ(values.items[i], c.rows->as_array()[texts.item_rows[i]]) << c.name;
    }
  }
}

// Many protected rows settle the kept rows before a strategy is chosen: a
// crusher whose label nobody reads keeps the same rows and pager as one that
// names the strategy, and it falls back to the analysis where top-n could
// keep every protected row or too few of them are told apart.
TEST(ObjectArrayCrusherStrategies, UnlabelledKeepsWhatTheLabelledKeeps) {
  // Gives "call NN failed" or "call NN done", two texts of equal length.
  const auto done_or = [](int i, bool fails) { return "call " + two_digits(i) + (fails ? " failed" : " done"); };
  const Value series = rows_from(30, [&](int i) {
    return object({{"t", Value("2024-01-01T00:" + two_digits(i) + ":00")},
                   {"value", Value(std::uint64_t(i < 20 ? 1000 : 5000))},
                   {"note", Value(done_or(i, i % 3 == 1))}});
  });
  // Row 2's latency is a numeric outlier ahead of the failing rows (and no
  // structural one: the latencies are all distinct).
  const auto outlying = [&](int failing) {
    // outlying(n) fails the even rows from 10 below 10+2n. With n = 10 that is rows 10 to 28, ten
    // rows; with n = 2 it is rows 10 and 12 only.
    return rows_from(30, [=](int i) {
      return object({{"id", Value(static_cast<std::uint64_t>(i))},
                     {"latency", Value(std::uint64_t(i == 2 ? 90000 : 100 + i))},
                     {"note", Value(done_or(i, i >= 10 && i % 2 == 0 && i < 10 + 2 * failing))}});
    });
  };
  const Value many = outlying(10), two = outlying(2);
  // Rows 3, 6 and 9 fail alike, so their texts count once.
  const auto repeated = [&](std::initializer_list<int> own) {
    return rows_from(30, [=](int i) {
      // Rows 3, 6 and 9 share one text. With own rows {12, 15} there are three distinct failing
      // texts, and {12, 15, 18} gives four.
      if (i == 3 || i == 6 || i == 9) return object({{"note", Value("the same call failed")}});
      return object({{"note", Value(done_or(i, std::find(own.begin(), own.end(), i) != own.end()))}});
    });
  };
  const Value three_apart = repeated({12, 15}), four_apart = repeated({12, 15, 18});
  const Value scored = rows_from(20, [&](int i) {
    return object({{"score", Value(std::round((0.99 - 0.03 * i) * 100) / 100)},
                   {"title", Value(done_or(i, i % 2 == 1) + " " + kWords.substr(0, 150))}});
  });
  const char* levels[] = {"info", "warn", "debug"};
  const Value logs = rows_from(40, [&](int i) {
    std::string detail = "request " + two_digits(i) + " served by worker " + std::to_string(i % 7) + " in time";
    if (i % 4 == 1) detail += " after an error";
    return object({{"detail", Value(detail)},
                   {"level", Value(levels[i % 3])},
                   {"message", Value("handler " + std::to_string(i % 10))}});
  });
  // A key of its own makes each of the first five rows a structural
  // outlier, so the first protected rows are the first rows; a second field
  // then holds scores, or numbers in a score's range that are none, or
  // numbers past every range.
  const auto own_keys = [&](const std::function<Value(int)>& second) {
    return rows_from(30, [=](int i) {
      return object({{(i < 5 ? "own_" + two_digits(i) : std::string("shared")).c_str(),
                      Value(static_cast<std::uint64_t>(1000 + i))},
                     {"second", second(i)},
                     {"note", Value(done_or(i, i % 3 == 1))}});
    });
  };
  const Value own_scored = own_keys([](int i) { return Value(std::round((0.99 - 0.03 * i) * 100) / 100); });
  const Value own_counts = own_keys([](int i) { return Value(static_cast<std::uint64_t>(i % 7)); });
  // Row 29's value, 90000, stands far above the others, 1000 to 1028.
  const Value own_sizes = own_keys([](int i) { return Value(static_cast<std::uint64_t>(i == 29 ? 90000 : 1000 + i)); });
  struct Case {
    const char* name;
    const Value* rows;
    bool dedupe;
    const char* strategy;  // the labelled crusher's
    bool settled;          // whether the unlabelled one finds no strategy
  };
  const Case cases[] = {
      {"time series", &series, true, "time_series", true},
      {"numeric outlier first", &many, true, "smart_sample", true},
      {"two failing rows", &two, true, "smart_sample", false},
      {"three rows told apart", &three_apart, true, "smart_sample", false},
      {"four rows told apart", &four_apart, true, "smart_sample", true},
      {"repeats kept", &three_apart, false, "smart_sample", true},
      {"scores", &scored, true, "top_n", false},
      {"log records", &logs, true, "cluster", true},
      {"own keys, scores", &own_scored, true, "top_n", false},
      {"own keys, small counts", &own_counts, true, "smart_sample", true},
      {"own keys, a numeric outlier last", &own_sizes, true, "smart_sample", true},
  };
  for (const Case& c : cases) {
    SmartCrusherConfig named_config = init_smart_crusher_config();
    named_config.compaction.reset();  // rows like these would compact instead
    // Both configs get the same dedupe setting; "repeats kept" turns it off to show that repeated
    // texts then count separately.
    named_config.crush.dedupe_identical_rows = c.dedupe;
    SmartCrusherConfig bare_config = init_smart_crusher_config();
    bare_config.compaction.reset();
    bare_config.crush.dedupe_identical_rows = c.dedupe;
    const CrushResult named = crush_object_array(c.rows->as_array(), named_config, true);
    // The fourth argument, false, asks for no strategy label.
    const CrushResult bare = crush_object_array(c.rows->as_array(), bare_config, true, false);
    EXPECT_EQ(named.strategy, c.strategy) << c.name;
    // Settled cases expect an empty strategy; the others must name the same strategy as the
    // labelled run.
    EXPECT_EQ(bare.strategy, c.settled ? "" : c.strategy) << c.name;
    EXPECT_EQ(bare.item_rows, named.item_rows) << c.name;
    EXPECT_EQ(item_texts(bare), item_texts(named)) << c.name;
    EXPECT_EQ(bare.pager_text, named.pager_text) << c.name;
    ASSERT_TRUE(bare.ccr_key.has_value()) << c.name;
    // The unlabelled run still stores the whole input under its key.
    EXPECT_EQ(bare_config.ccr_store->get_for_test(*bare.ccr_key)->content, nolvex::json::write_compact(*c.rows))
        << c.name;
  }
  SmartCrusherConfig config = init_smart_crusher_config();
  config.compaction.reset();
  // For `many`, the unlabelled crusher keeps row 2 (the latency outlier) and rows 10 and 12, the
  // first two failing rows.
  EXPECT_EQ(crush_object_array(many.as_array(), config, true, false).item_rows, (std::vector<std::size_t>{2, 10, 12}));
}

}  // namespace

namespace {

// Real arrays of objects, when the shared data is on this machine: kept rows
// come from the input, and a pager's stored text is the whole input array.
TEST(ObjectArrayCrusherRealData, PagersStoreTheWholeArray) {
  // The data directory sits beside the source tree; the test is skipped when it is absent.
  const std::filesystem::path dir = std::filesystem::path(NOLVEX_SOURCE_DIR) / "../shared/data/json";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no real data here";
  int arrays = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream file(entry.path());
    std::stringstream text;
    text << file.rdbuf();
    auto value = nolvex::json::parse(text.str());
    // Files that fail to parse, are not arrays, or are empty are skipped, as are arrays holding
    // any non-object.
    if (!value || !value->is_array() || value->as_array().empty()) continue;
    const auto& rows = value->as_array();
    if (!std::all_of(rows.begin(), rows.end(), [](const Value& r) { return r.is_object(); })) continue;
    ++arrays;
    SmartCrusherConfig config = init_smart_crusher_config();
    const CrushResult out = crush_object_array(rows, config);
    for (const Value& item : out.items) {
      EXPECT_NE(std::find(rows.begin(), rows.end(), item), rows.end()) << entry.path();
    }
    // Whenever rows are dropped without a compacted text, a key must exist, the store must hold
    // the whole array under it, and the pager must match the counts.
    if (out.items.size() < rows.size() && !out.compacted) {
      ASSERT_TRUE(out.ccr_key.has_value()) << entry.path();
      EXPECT_EQ(config.ccr_store->get_for_test(*out.ccr_key)->content, nolvex::json::write_compact(*value));
      EXPECT_EQ(out.pager_text, pager_text(*out.ccr_key, rows.size(), out.items.size()));
    }
  }
  // At least one file must qualify, so the test cannot pass with no array checked.
  EXPECT_GT(arrays, 0);
}

}  // namespace
