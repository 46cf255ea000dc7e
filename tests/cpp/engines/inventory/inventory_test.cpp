/*
 * Checks build_inventory and inventory_scan against a FakeLocator. The locator is called once per
 * catalogue entry. A provider appears in the report only when its scan found callsites. The JSON
 * text is written with a fixed key order. Totals are traced through small hand-made scans.
 */
#include "engines/inventory/inventory.hpp"

#include <gtest/gtest.h>

#include "engines/inventory/fake_locator.hpp"

namespace {

using namespace nolvex;
using fixtures::site;
using Texts = std::vector<std::string>;

TEST(InventoryScan, ProvidersFoundInCatalogueOrder) {
  fixtures::FakeLocator fake;
  // The scans are asked in catalogue order; their own order does not matter.
  fake.scan("twilio", {site("r/b.ts", 1, 1, "messages.create")}, 4)
      .scan("stripe", {site("r/z.ts", 3, 1, "charges.create"), site("r/a.ts", 1, 1, "stripe"),
                       site("r/z.ts", 1, 9, "refunds.create")}, 2)
      .scan("anthropic", {site("r/b.ts", 1, 1, "messages.create")}, 3)
      .scanned("openai", 7);  // the largest count, from a scan that found nothing
  // Four entries get scans, but the second catalogue entry's scan finds nothing, so the first,
  // third and fourth entries remain, in catalogue order.
  const records::InventoryReport report = inventory::build_inventory("r", fake.locator());

  EXPECT_EQ(report.repo_root, "r");
  // files_scanned is the largest count any scan reported, not their sum: counts of 2, 7, 3 and 4
  // give 7, where a sum would give 16.
  EXPECT_EQ(report.files_scanned, 7u);
  // total_callsites adds the sites found by every provider: 3 + 1 + 1 = 5.
  EXPECT_EQ(report.total_callsites, 5u);
  ASSERT_EQ(report.dependencies.size(), 3u);
  const auto& stripe = report.dependencies[0];
  EXPECT_EQ(stripe.provider, "Stripe");
  EXPECT_EQ(stripe.detected_version, "detected");
  EXPECT_EQ(stripe.latest_version, "2026-02-15");
  // Without a deprecation deadline this entry is Behind, while the twilio entry below, which has a
  // deadline, is Deprecated.
  EXPECT_EQ(stripe.health, records::DependencyHealth::Behind);
  EXPECT_EQ(stripe.callsite_count, 3u);
  // Files are listed once each and sorted: r/z.ts holds two of the sites but appears once, after
  // r/a.ts.
  EXPECT_EQ(stripe.affected_files, (Texts{"r/a.ts", "r/z.ts"}));
  EXPECT_EQ(stripe.deprecation_deadline, "");
  EXPECT_EQ(report.dependencies[1].provider, "Anthropic");
  const auto& twilio = report.dependencies[2];
  EXPECT_EQ(twilio.provider, "Twilio");
  EXPECT_EQ(twilio.health, records::DependencyHealth::Deprecated);
  EXPECT_EQ(twilio.deprecation_deadline, "2026-04-28");
  EXPECT_EQ(twilio.migration_guide_url, inventory::provider_catalogue()[3].migration_guide_url);

  // Every catalogue entry is scanned, including those with no registered scan, each with the same
  // root and its own configuration.
  ASSERT_EQ(fake.asked().size(), 5u);
  const auto catalogue = inventory::provider_catalogue();
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    EXPECT_EQ(fake.asked()[i].first, "r");
    EXPECT_EQ(fake.asked()[i].second, inventory::provider_scan_config(catalogue[i]));
  }
}

TEST(InventoryScan, NothingFoundWritesEmptyReport) {
  fixtures::FakeLocator fake;
  // With nothing found, dependencies is written as [] and both counts as 0; two-space indentation
  // and no trailing newline.
  EXPECT_EQ(inventory::inventory_scan(".", fake.locator()),
            "{\n  \"repo_root\": \".\",\n  \"dependencies\": [],\n  \"files_scanned\": 0,\n"
            "  \"total_callsites\": 0\n}");
}

TEST(InventoryScan, WrittenKeysAndHealthName) {
  fixtures::FakeLocator fake;
  fake.scan("twilio", {site("a.py", 1, 1, "calls.create")});
  const std::string text = inventory::inventory_scan("root", fake.locator());
  const std::string want_head =
      "{\n  \"repo_root\": \"root\",\n  \"dependencies\": [\n    {\n      \"provider\": \"Twilio\",\n"
      "      \"detected_version\": \"detected\",\n      \"latest_version\": \"5.x\",\n"
      "      \"health\": \"Deprecated\",\n      \"callsite_count\": 1,\n      \"affected_files\": [\n"
      "        \"a.py\"\n      ],\n      \"deprecation_deadline\": \"2026-04-28\",\n"
      "      \"migration_guide_url\": \"";
  EXPECT_TRUE(text.starts_with(want_head)) << text;
  // Only the head and tail are pinned, so the migration page is not restated; files_scanned is 1
  // from FakeLocator::scan's default count.
  EXPECT_TRUE(text.ends_with("\"\n    }\n  ],\n  \"files_scanned\": 1,\n  \"total_callsites\": 1\n}")) << text;
}

}  // namespace
