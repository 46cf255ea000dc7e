/*
 * Pins every default of init_smart_crusher_config and checks how smart_crusher_config shares one
 * instance. Repeated calls to smart_crusher_config return the same object and the same ccr store.
 * A fresh init_smart_crusher_config call builds a separate store.
 */
#include "engines/compression/smart_crusher/config.hpp"

#include <gtest/gtest.h>

namespace {

using nolvex::compression::init_smart_crusher_config;
using nolvex::compression::smart_crusher_config;

TEST(SmartCrusherConfig, Defaults) {
  const auto config = init_smart_crusher_config();
  const auto& c = config.crush;
  EXPECT_EQ(c.min_items, 5u);
  EXPECT_EQ(c.min_object_tokens, 200u);
  EXPECT_EQ(c.outlier_z, 2.0);
  EXPECT_EQ(c.max_keep, 15u);
  EXPECT_EQ(c.head_fraction, 0.3);
  EXPECT_EQ(c.tail_fraction, 0.15);
  EXPECT_EQ(c.min_lossless_savings, 0.15);
  EXPECT_EQ(c.preview_rows, 0u);
  EXPECT_TRUE(c.change_point_windows);
  EXPECT_FALSE(c.factor_constant_fields);
  EXPECT_TRUE(c.dedupe_identical_rows);
  EXPECT_TRUE(c.ccr_enabled);
  EXPECT_FALSE(c.lossless_only);
  // The analyzer must use the same minimum item count and outlier threshold as the crush settings.
  EXPECT_EQ(config.analyzer.min_items, c.min_items);
  EXPECT_EQ(config.analyzer.outlier_z, c.outlier_z);

  const auto& a = config.anchor;
  EXPECT_EQ(a.keep_fraction, 0.25);
  EXPECT_EQ(a.min_anchors, 3u);
  EXPECT_EQ(a.max_anchors, 12u);
  // The front, back and middle weights add up to 1.0 (0.5 + 0.4 + 0.1).
  EXPECT_EQ(a.front_weight, 0.5);
  EXPECT_EQ(a.back_weight, 0.4);
  EXPECT_EQ(a.middle_weight, 0.1);
  EXPECT_EQ(a.recency_front_weight, 0.15);
  EXPECT_EQ(a.recency_back_weight, 0.75);
  EXPECT_EQ(a.oversample, 3u);
  EXPECT_TRUE(a.scored_middle);
  EXPECT_TRUE(a.dedupe);

  // Asserted rather than expected, because the next line dereferences it and would crash if it
  // were empty.
  ASSERT_TRUE(config.compaction);
  const auto& k = *config.compaction;
  EXPECT_EQ(k.min_rows, 2u);
  EXPECT_EQ(k.key_presence, 0.8);
  EXPECT_EQ(k.min_uniform_ratio, 0.6);
  EXPECT_EQ(k.max_flatten_keys, 6u);
  EXPECT_EQ(k.min_distinct, 2u);
  EXPECT_EQ(k.max_distinct, 8u);
  EXPECT_EQ(k.string_offload.min_len, 256u);
  EXPECT_EQ(k.string_offload.min_base64_ratio, 0.95);
  EXPECT_EQ(k.string_offload.min_html_tags, 3u);
  EXPECT_TRUE(k.string_offload.enabled);

  ASSERT_TRUE(config.ccr_store);
  EXPECT_EQ(config.ccr_store->max_entries(), 1000u);
  // A new store starts empty and is capped at 1000 entries.
  EXPECT_EQ(config.ccr_store->size_for_test(), 0u);
}

TEST(SmartCrusherConfig, ProcessWideValueIsBuiltOnceWithOneStore) {
  const auto& first = smart_crusher_config();
  const auto& second = smart_crusher_config();
  // Equal addresses show that both calls return the same object, not two equal copies.
  EXPECT_EQ(&first, &second);
  ASSERT_TRUE(first.ccr_store);
  EXPECT_EQ(first.ccr_store.get(), second.ccr_store.get());
  // A fresh configuration gets a store of its own.
  EXPECT_NE(init_smart_crusher_config().ccr_store.get(), first.ccr_store.get());
}

}  // namespace
