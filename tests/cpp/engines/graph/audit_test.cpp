/*
 * Tests audit_graph, which sorts the providers of a dependency graph into at-risk, watchlist and
 * healthy lists with totals, and dependency_graph_audit, which builds the graph from a root and a
 * locator and writes the audit as indented JSON. The first test builds the graph by hand through
 * provider and invoke, so only Invokes edges from call sites to "provider:<name>" ids decide what
 * counts. The other tests scan through a FakeLocator, so catalogue data fills the providers.
 */
#include "engines/graph/audit.hpp"

#include <gtest/gtest.h>

#include "engines/graph/dependency_graph.hpp"
#include "engines/inventory/fake_locator.hpp"

namespace {

using namespace nolvex;
using records::EdgeKind;
using Texts = std::vector<std::string>;

constexpr std::string_view kHealthy = "All callsites match active API contracts with zero breaking drift.";

// The id takes the "provider:<name>" form that invoke's edges target. The documentation URL embeds
// the name, so each expectation shows whose URL was copied.
records::ProviderNode provider(std::string name, Texts packages, Texts patterns, std::string deadline = "") {
  return records::ProviderNode{"provider:" + name, name, {"h"}, std::move(packages), std::move(patterns),
                               "9", std::move(deadline), "https://doc/" + name};
}

// Adds a call-site node and its Invokes edge to the provider.
void invoke(records::DependencyGraph& g, const std::string& id, const std::string& file,
            const std::string& provider_name) {
  g.callsites.push_back(records::CallsiteNode{id, file, 1, 1, "x", "p", false, std::nullopt});
  g.edges.push_back(records::GraphEdge{id, "provider:" + provider_name, EdgeKind::Invokes, "p"});
}

// Names are matched case-folded ("STRIPE", "twilio"). STRIPE has call sites in b.ts, a.ts and
// b.ts, so its count is 3 and its file list is the sorted, unique {"a.ts", "b.ts"}. Its installed
// version is m1's 1.5.0 rather than m2's 2.0.0, and OpenAI, with no manifest entry, reports
// "11.x". Quiet has no Invokes edge and is left out, giving 5 detected providers of 6. The
// auto-repairable total of 4 equals the at-risk counts 3 + 1.
TEST(GraphAudit, ClassifiesByFoldedNameAndDeadline) {
  records::DependencyGraph g;
  g.providers = {provider("STRIPE", {"stripe", "@stripe/stripe-node"}, {"charges.create"}),
                 provider("Quiet", {"quiet"}, {}),
                 provider("OpenAI", {"openai"}, {}),
                 provider("twilio", {}, {}),
                 provider("Dated", {"dated"}, {"calls.create"}, "2030-01-01"),
                 provider("Plain", {}, {})};
  g.manifest_deps = {{"m1", "package.json", "@stripe/stripe-node", "^1", "1.5.0", "npm"},
                     {"m2", "package.json", "stripe", "^2", "2.0.0", "npm"}};
  invoke(g, "c1", "b.ts", "STRIPE");
  invoke(g, "c2", "a.ts", "STRIPE");
  invoke(g, "c3", "b.ts", "STRIPE");
  invoke(g, "c4", "o.ts", "OpenAI");
  invoke(g, "c5", "t.ts", "twilio");
  invoke(g, "c6", "d.ts", "Dated");
  invoke(g, "c7", "p.ts", "Plain");
  // An edge of another kind, or to another node, does not count.
  g.edges.push_back(records::GraphEdge{"c7", "provider:Quiet", EdgeKind::Wraps, ""});
  g.edges.push_back(records::GraphEdge{"c7", "contract:Plain:x", EdgeKind::Invokes, ""});

  const records::GraphAudit a = graph::audit_graph(g);
  EXPECT_EQ(a.at_risk, (std::vector<records::AtRiskProvider>{
                           {"STRIPE", "stripe", "1.5.0", "9",
                            "charges.create.amount integer-to-string type coercion (v13+/v22+ breaking drift)", 3,
                            {"a.ts", "b.ts"}, true, "https://doc/STRIPE"},
                           {"OpenAI", "openai", "11.x", "9",
                            "createChatCompletion deprecated; chat.completions.create migration required (v4+ SDK)",
                            1, {"o.ts"}, true, "https://doc/OpenAI"}}));
  // twilio has no deadline of its own and is given a fixed one with pattern "messages.create";
  // Dated keeps its own deadline and first pattern.
  EXPECT_EQ(a.watchlist, (std::vector<records::WatchlistProvider>{
                             {"twilio", "messages.create", "2026-04-28", 60, 1, "https://doc/twilio"},
                             {"Dated", "calls.create", "2030-01-01", 60, 1, "https://doc/Dated"}}));
  // Plain has no packages, so its package is empty and its version is "latest".
  EXPECT_EQ(a.healthy,
            (std::vector<records::HealthyProvider>{{"Plain", "", "latest", 1, std::string(kHealthy)}}));
  EXPECT_EQ(a.total_providers_detected, 5u);
  EXPECT_EQ(a.total_callsites_mapped, 7u);
  EXPECT_EQ(a.total_auto_repairable, 4u);
}

TEST(GraphAudit, SharedIdsCountForEveryProviderTheyReach) {
  fixtures::FakeLocator fake;
  fake.scan("anthropic", {fixtures::site("s.ts", 1, 8, "messages.create")})
      .scan("twilio", {fixtures::site("s.ts", 1, 8, "messages.create")});
  const records::GraphAudit a = graph::audit_graph(graph::build_dependency_graph("", fake.locator()));
  EXPECT_TRUE(a.at_risk.empty());
  ASSERT_EQ(a.watchlist.size(), 1u);
  EXPECT_EQ(a.watchlist[0].callsite_count, 2u);
  EXPECT_EQ(a.watchlist[0].documentation_url, inventory::provider_catalogue()[3].migration_guide_url);
  ASSERT_EQ(a.healthy.size(), 1u);
  EXPECT_EQ(a.healthy[0], (records::HealthyProvider{"Anthropic", "anthropic", "latest", 2, std::string(kHealthy)}));
  EXPECT_EQ(a.total_callsites_mapped, 2u);
}

// An empty scan still writes every key in this fixed order, with zero totals and empty arrays. A
// single twilio call site writes days_remaining 60 and a count of 1.
TEST(GraphAudit, WrittenForm) {
  fixtures::FakeLocator fake;
  EXPECT_EQ(graph::dependency_graph_audit("", fake.locator()),
            "{\n  \"total_providers_detected\": 0,\n  \"total_callsites_mapped\": 0,\n  \"at_risk\": [],\n"
            "  \"watchlist\": [],\n  \"healthy\": [],\n  \"total_auto_repairable\": 0\n}");
  fake.scan("twilio", {fixtures::site("t.ts", 1, 1, "calls.create")});
  const std::string text = graph::dependency_graph_audit("", fake.locator());
  EXPECT_NE(text.find("\"deprecation_deadline\": \"2026-04-28\",\n      \"days_remaining\": 60,\n"
                      "      \"callsite_count\": 1,\n"),
            std::string::npos)
      << text;
}

}  // namespace
