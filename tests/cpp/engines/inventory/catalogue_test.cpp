/*
 * Pins the provider catalogue that drives the inventory scan: its exact entries and their order,
 * the form of each host and migration page, and how one entry becomes the scan configuration
 * handed to the source locator. Order matters because the inventory report lists providers in
 * catalogue order, and the inventory tests also pick entries by position.
 */
#include "engines/inventory/catalogue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace nolvex::inventory;
using Texts = std::vector<std::string>;

// Each row restates one entry field by field; an empty deadline means the entry has none, and only
// the fourth row carries one.
TEST(ProviderCatalogue, FiveEntriesInOrder) {
  struct Row {
    std::string name;
    Texts packages;
    Texts patterns;
    std::string latest;
    std::string deadline;
  };
  const Row rows[] = {
      {"Stripe", {"stripe", "@stripe/stripe-node"},
       {"charges.create", "paymentIntents.create", "customers.create", "refunds.create"}, "2026-02-15", ""},
      {"OpenAI", {"openai", "@openai/openai"},
       {"chat.completions.create", "responses.create", "completions.create", "embeddings.create"}, "v2", ""},
      {"Anthropic", {"anthropic", "@anthropic-ai/sdk"}, {"messages.create", "completions.create"}, "2024-10-22", ""},
      {"Twilio", {"twilio"}, {"messages.create", "calls.create"}, "5.x", "2026-04-28"},
      {"GitHub", {"@octokit/rest", "octokit", "PyGithub"}, {}, "2022-11-28", ""},
  };
  // Comparing by index checks order as well as content, so a reordered catalogue fails even when
  // every entry is still present.
  const std::vector<ProviderSpec> catalogue = provider_catalogue();
  ASSERT_EQ(catalogue.size(), std::size(rows));
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    const ProviderSpec& p = catalogue[i];
    EXPECT_EQ(p.name, rows[i].name);
    EXPECT_EQ(p.sdk_packages, rows[i].packages) << p.name;
    EXPECT_EQ(p.method_patterns, rows[i].patterns) << p.name;
    EXPECT_EQ(p.latest_version, rows[i].latest) << p.name;
    EXPECT_EQ(p.deprecation_deadline, rows[i].deadline) << p.name;
  }
  // A second call must give an equal vector, so each call is expected to build the same catalogue.
  EXPECT_EQ(provider_catalogue(), catalogue);
}

// The host is matched as a plain substring of source lines and the page is
// shown to users: one bare host, one https link.
TEST(ProviderCatalogue, HostsAreBareAndPagesAreHttps) {
  for (const ProviderSpec& p : provider_catalogue()) {
    // One host per entry; the dot requires a domain, and rejecting ':', '/' and space rules out a
    // scheme, a port or a path.
    ASSERT_EQ(p.base_urls.size(), 1u) << p.name;
    const std::string& host = p.base_urls[0];
    EXPECT_NE(host.find('.'), std::string::npos) << host;
    EXPECT_EQ(host.find_first_of(":/ "), std::string::npos) << host;
    EXPECT_TRUE(p.migration_guide_url.starts_with("https://")) << p.migration_guide_url;
    EXPECT_GT(p.migration_guide_url.size(), 8u);
  }
}

TEST(ProviderCatalogue, EntryAndScanConfiguration) {
  // provider_entry takes a single host string and wraps it into a one-element base_urls list.
  const ProviderSpec p = provider_entry("P", {"a", "b"}, "h.example", {"x.y"}, "1", "", "https://u");
  EXPECT_EQ(p, (ProviderSpec{"P", {"a", "b"}, {"h.example"}, {"x.y"}, "1", "", "https://u"}));
  const auto config = provider_scan_config(p);
  EXPECT_EQ(config.sdk_names, (Texts{"a", "b"}));
  EXPECT_EQ(config.api_base_urls, (Texts{"h.example"}));
  EXPECT_EQ(config.method_patterns, (Texts{"x.y"}));
  // The SDK names, hosts and method patterns are copied unchanged, but the file extensions come
  // from the records defaults rather than from the entry.
  EXPECT_EQ(config.extensions, nolvex::records::default_extensions());
}

}  // namespace
