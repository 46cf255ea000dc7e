#include "engines/compression/smart_crusher/object_array_crusher.hpp"

#include <gtest/gtest.h>

#include "engines/compression/smart_crusher/compaction/formatter.hpp"
#include "engines/compression/smart_crusher/pager.hpp"
#include "json/write.hpp"

namespace {

using namespace nolvex::compression;
using nolvex::json::Value;

Value object(std::initializer_list<std::pair<const char*, Value>> members) {
  nolvex::json::Object out;
  for (const auto& [key, value] : members) out.insert_or_assign(key, value);
  return Value(std::move(out));
}

// n rows {"id":i,"name":"user<i>"}: a table saves well over the threshold.
Value users(int n) {
  nolvex::json::Array rows;
  for (int i = 0; i < n; ++i) {
    rows.push_back(object({{"id", Value(static_cast<std::uint64_t>(i))}, {"name", Value("user" + std::to_string(i))}}));
  }
  return Value(std::move(rows));
}

// Writes every compaction as a text of one fixed length.
class FixedLengthFormatter final : public CompactionFormatter {
 public:
  explicit FixedLengthFormatter(std::size_t length) : length_(length) {}
  std::string_view name() const override { return "fixed"; }
  std::string format(const Compaction&) const override { return std::string(length_, 'x'); }
  std::uint64_t formatted_len(const Compaction&) const override { return length_; }

 private:
  std::size_t length_;
};

TEST(ObjectArrayCrusher, ShortArraysStayWhole) {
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
  config.crush.preview_rows = 3;
  const CrushResult out = crush_object_array(rows.as_array(), config);
  EXPECT_EQ(out.strategy, "preview:10->3");
  ASSERT_EQ(out.items.size(), 3u);
  EXPECT_EQ(out.items[2], rows.as_array()[2]);
  const std::string whole = nolvex::json::write_compact(rows);
  ASSERT_TRUE(out.ccr_key.has_value());
  EXPECT_EQ(out.pager_text, pager_text(*out.ccr_key, 10, 3));
  EXPECT_EQ(config.ccr_store->get_for_test(*out.ccr_key)->content, whole);
  EXPECT_EQ(config.ccr_store->get_for_test(*out.ccr_key)->kind, nolvex::ccr::kKindPreview);

  // One row short of the whole array still previews; the whole array does not.
  config.crush.preview_rows = 9;
  EXPECT_EQ(crush_object_array(rows.as_array(), config).items.size(), 9u);
  config.crush.preview_rows = 10;
  EXPECT_EQ(crush_object_array(rows.as_array(), config).strategy, "lossless:table");
}

TEST(ObjectArrayCrusher, LosslessTableReplacesTheArray) {
  const Value rows = users(20);
  SmartCrusherConfig config = init_smart_crusher_config();
  const CrushResult out = crush_object_array(rows.as_array(), config);
  EXPECT_EQ(out.strategy, "lossless:table");
  EXPECT_EQ(out.format, "table");
  ASSERT_TRUE(out.compacted.has_value());
  EXPECT_EQ(out.compacted->substr(0, 25), "[20]{id:int,name:string}\n");
  EXPECT_EQ(Value(out.items), rows);
  EXPECT_TRUE(out.pager_text.empty());
  EXPECT_EQ(config.ccr_store->size_for_test(), 0u);
}

// Nine rows whose compact JSON adds up, with brackets and commas, to 200 bytes.
Value two_hundred_bytes() {
  nolvex::json::Array rows;
  for (int i = 0; i < 9; ++i) {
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

  config.formatter = std::make_shared<FixedLengthFormatter>(171);
  out = crush_object_array(rows.as_array(), config);
  EXPECT_NE(out.strategy.substr(0, 9), "lossless:");
  EXPECT_FALSE(out.compacted.has_value());
}

TEST(ObjectArrayCrusher, LosslessOnlyKeepsEveryRow) {
  const Value rows = two_hundred_bytes();
  SmartCrusherConfig config = init_smart_crusher_config();
  config.formatter = std::make_shared<FixedLengthFormatter>(500);
  config.crush.lossless_only = true;
  const CrushResult out = crush_object_array(rows.as_array(), config);
  EXPECT_EQ(out.strategy, "lossless_only:uncompacted");
  EXPECT_EQ(Value(out.items), rows);
  EXPECT_TRUE(out.pager_text.empty());

  // Without compaction settings no table is tried at all.
  config.compaction.reset();
  config.formatter = std::make_shared<FixedLengthFormatter>(1);
  EXPECT_EQ(crush_object_array(users(20).as_array(), config).strategy, "lossless_only:uncompacted");
}

TEST(ObjectArrayCrusher, RejectedCompactionsLeaveTheirStoredCells) {
  nolvex::json::Array rows;
  for (int i = 0; i < 9; ++i) {
    rows.push_back(object({{"t", Value(std::string(300, char('a' + i)))}}));
  }
  SmartCrusherConfig config = init_smart_crusher_config();
  config.formatter = std::make_shared<FixedLengthFormatter>(100000);
  crush_object_array(rows, config);
  EXPECT_EQ(config.ccr_store->size_for_test(), 9u);
}

TEST(ObjectArrayCrusher, ManyDistinctKeysSkipTheTableQuickly) {
  nolvex::json::Array rows;
  for (int i = 0; i < 20000; ++i) {
    nolvex::json::Object row;
    row.insert_or_assign("k" + std::to_string(i), Value(static_cast<std::uint64_t>(i)));
    rows.emplace_back(std::move(row));
  }
  const CrushResult out = crush_object_array(rows, init_smart_crusher_config());
  EXPECT_FALSE(out.compacted.has_value());
}

}  // namespace
