/*
 * Tests build_dependency_graph, which merges the provider catalogue, the manifest dependencies
 * read under a root, and the call sites a locator reports into one graph of nodes and edges. It
 * also tests dependency_graph_build, which writes that graph as JSON. Edges keep a fixed order:
 * the catalogue's Exposes edges come first, then call-site edges, with migration Repairs edges
 * last. FakeLocator scan calls chain, one per package, each listing sites built by fixtures::site.
 */
#include "engines/graph/dependency_graph.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "engines/graph/temp_root.hpp"
#include "engines/inventory/fake_locator.hpp"

namespace {

using namespace nolvex;
using records::EdgeKind;
using fixtures::site;
using Texts = std::vector<std::string>;
using Edge = std::tuple<std::string, std::string, EdgeKind, std::string>;

// Keeps only the edges of one kind, in graph order, as tuples, so expectations can list them
// compactly and still check their order.
std::vector<Edge> edges_of(const records::DependencyGraph& g, EdgeKind kind) {
  std::vector<Edge> out;
  for (const auto& e : g.edges) {
    if (e.kind == kind) out.emplace_back(e.from_id, e.to_id, e.kind, e.metadata);
  }
  return out;
}

// With nothing under the root and nothing scanned, only catalogue nodes appear: 5 providers with
// one version each and 12 contracts. They are joined by 17 Exposes edges, 5 provider-to-version
// plus 12 version-to-contract. Each provider copies its catalogue entry field by field, and only
// entry 3's version is marked deprecated.
TEST(DependencyGraph, CatalogueNodesOfAnEmptyRoot) {
  fixtures::TempRoot root;
  fixtures::FakeLocator fake;
  const records::DependencyGraph g = graph::build_dependency_graph(root.path(), fake.locator());
  ASSERT_EQ(g.providers.size(), 5u);
  ASSERT_EQ(g.versions.size(), 5u);
  EXPECT_EQ(g.contracts.size(), 12u);
  EXPECT_TRUE(g.manifest_deps.empty() && g.wrappers.empty() && g.callsites.empty() && g.migrations.empty());
  ASSERT_EQ(g.edges.size(), 17u);

  const auto catalogue = inventory::provider_catalogue();
  Texts ids;
  for (std::size_t i = 0; i < 5; ++i) {
    const auto& p = g.providers[i];
    ids.push_back(p.id);
    EXPECT_EQ(std::tie(p.name, p.base_urls, p.sdk_packages, p.method_patterns, p.latest_version,
                       p.deprecation_deadline, p.migration_guide_url),
              std::tie(catalogue[i].name, catalogue[i].base_urls, catalogue[i].sdk_packages,
                       catalogue[i].method_patterns, catalogue[i].latest_version,
                       catalogue[i].deprecation_deadline, catalogue[i].migration_guide_url));
    const auto& v = g.versions[i];
    EXPECT_EQ(v.provider_id, p.id);
    EXPECT_EQ(v.version, p.latest_version);
    EXPECT_EQ(v.release_date, "");
    EXPECT_EQ(v.is_deprecated, i == 3);
  }
  EXPECT_EQ(ids, (Texts{"provider:stripe", "provider:openai", "provider:anthropic", "provider:twilio",
                        "provider:github"}));
  EXPECT_EQ(g.versions[4].id, "version:github:latest");
  // A contract id joins the provider name and pattern, and its method is POST. Its path is the
  // pattern with dots turned into slashes, so "chat.completions.create" becomes
  // "/chat/completions/create" below.
  EXPECT_EQ(g.contracts[0], (records::ContractNode{"contract:stripe:charges.create", "provider:stripe",
                                                   "version:stripe:latest", "charges.create", "POST",
                                                   "/charges/create", {}, false,
                                                   "Standard charges.create contract"}));
  EXPECT_EQ(g.contracts[4].path, "/chat/completions/create");
  // Provider, then each contract of its version, provider by provider.
  EXPECT_EQ(g.edges[0], (records::GraphEdge{"provider:stripe", "version:stripe:latest", EdgeKind::Exposes,
                                            "latest_release"}));
  EXPECT_EQ(g.edges[1], (records::GraphEdge{"version:stripe:latest", "contract:stripe:charges.create",
                                            EdgeKind::Exposes, "charges.create"}));
  // stripe's block is its provider edge at 0 and four contract edges at 1 to 4, so openai's block
  // starts at 5. github's only edge is the last one, so it exposes no contracts.
  EXPECT_EQ(g.edges[5].from_id, "provider:openai");
  EXPECT_EQ(g.edges[16], (records::GraphEdge{"provider:github", "version:github:latest", EdgeKind::Exposes,
                                             "latest_release"}));
}

// The pnpm lock makes every id "manifest_dep:pnpm:<package>", and nodes follow catalogue provider
// order rather than manifest order. The stripe package resolves to 1.2.0 from the packages
// section. openai is absent from the lock and falls back to "~4.0.0" without its tilde. octokit's
// importer entry has an empty version, which is kept as "" instead of the fallback.
TEST(DependencyGraph, ManifestDependenciesAndTheirEdges) {
  fixtures::TempRoot root(fixtures::Files{
      {"package.json", R"({"dependencies": {"@stripe/stripe-node": "^1.0.0", "octokit": "2"},
                           "devDependencies": {"openai": "~4.0.0"}})"},
      {"pnpm-lock.yaml", "importers:\n  .:\n    dependencies:\n      octokit:\n        version:\n"
                         "packages:\n  /@stripe/stripe-node@1.2.0:\n"}});
  fixtures::FakeLocator fake;
  const auto g = graph::build_dependency_graph(root.path(), fake.locator());
  EXPECT_EQ(g.manifest_deps,
            (std::vector<records::ManifestDepNode>{
                {"manifest_dep:pnpm:@stripe/stripe-node", "package.json", "@stripe/stripe-node", "^1.0.0", "1.2.0",
                 "pnpm"},
                {"manifest_dep:pnpm:openai", "package.json", "openai", "~4.0.0", "4.0.0", "pnpm"},
                {"manifest_dep:pnpm:octokit", "package.json", "octokit", "2", "", "pnpm"}}));
  // Declares metadata is "v" plus the resolved version, so the empty one leaves just "v".
  EXPECT_EQ(edges_of(g, EdgeKind::Declares),
            (std::vector<Edge>{
                {"manifest_dep:pnpm:@stripe/stripe-node", "provider:stripe", EdgeKind::Declares, "v1.2.0"},
                {"manifest_dep:pnpm:openai", "provider:openai", EdgeKind::Declares, "v4.0.0"},
                {"manifest_dep:pnpm:octokit", "provider:github", EdgeKind::Declares, "v"}}));
}

TEST(DependencyGraph, CallsitesContractsAndWrappers) {
  fixtures::FakeLocator fake;
  fake.scan("stripe", {site("./src/lib/pay.ts", 1, 8, "charges.create"), site("./src/lib/pay.ts", 2, 1, "stripe"),
                       site("./q.ts", 1, 1, "")})
      .scan("openai", {site("./src/lib/pay.ts", 3, 8, "chat.completions.create"),
                       site("./src/APIClient.ts", 1, 4, "openai.chat.completions.create")});
  // A root that does not exist yields no manifest nodes and the build still returns a graph.
  const auto g = graph::build_dependency_graph("/nonexistent-root", fake.locator());
  ASSERT_EQ(g.callsites.size(), 5u);
  EXPECT_EQ(g.callsites[0], (records::CallsiteNode{"callsite:./src/lib/pay.ts:1:8", "./src/lib/pay.ts", 1, 8, "x",
                                                   "charges.create", false, "contract:stripe:charges.create"}));
  EXPECT_EQ(g.callsites[1].target_contract_id, std::nullopt);  // a package name holds no method pattern
  EXPECT_TRUE(g.callsites[2].is_quarantined);
  // The first pattern that occurs, in catalogue order, names the contract.
  EXPECT_EQ(g.callsites[3].target_contract_id, "contract:openai:chat.completions.create");
  EXPECT_EQ(g.callsites[4].target_contract_id, "contract:openai:chat.completions.create");

  // One wrapper per file, made by the first call site found in it.
  EXPECT_EQ(g.wrappers, (std::vector<records::WrapperNode>{
                            {"wrapper:./src/lib/pay.ts", "./src/lib/pay.ts", "charges.create", "Stripe"},
                            {"wrapper:./src/APIClient.ts", "./src/APIClient.ts", "openai.chat.completions.create",
                             "OpenAI"}}));
  // Index 17 skips the catalogue's Exposes edges. Each site then gets its provider Invokes edge
  // carrying the matched pattern. Next comes a contract Invokes edge marked "exact_contract_match"
  // when the site has a target, then the Wraps edge if the site created its file's wrapper.
  // Repairs edges are dropped here.
  const std::vector<records::GraphEdge> tail(g.edges.begin() + 17, g.edges.end());
  std::vector<Edge> got;
  for (const auto& e : tail) {
    if (e.kind != EdgeKind::Repairs) got.emplace_back(e.from_id, e.to_id, e.kind, e.metadata);
  }
  EXPECT_EQ(got, (std::vector<Edge>{
                     {"callsite:./src/lib/pay.ts:1:8", "provider:stripe", EdgeKind::Invokes, "charges.create"},
                     {"callsite:./src/lib/pay.ts:1:8", "contract:stripe:charges.create", EdgeKind::Invokes,
                      "exact_contract_match"},
                     {"wrapper:./src/lib/pay.ts", "provider:stripe", EdgeKind::Wraps, "Stripe"},
                     {"callsite:./src/lib/pay.ts:2:1", "provider:stripe", EdgeKind::Invokes, "stripe"},
                     {"callsite:./q.ts:1:1", "provider:stripe", EdgeKind::Invokes, ""},
                     {"callsite:./src/lib/pay.ts:3:8", "provider:openai", EdgeKind::Invokes,
                      "chat.completions.create"},
                     {"callsite:./src/lib/pay.ts:3:8", "contract:openai:chat.completions.create",
                      EdgeKind::Invokes, "exact_contract_match"},
                     {"callsite:./src/APIClient.ts:1:4", "provider:openai", EdgeKind::Invokes,
                      "openai.chat.completions.create"},
                     {"callsite:./src/APIClient.ts:1:4", "contract:openai:chat.completions.create",
                      EdgeKind::Invokes, "exact_contract_match"},
                     {"wrapper:./src/APIClient.ts", "provider:openai", EdgeKind::Wraps, "OpenAI"}}));
}

// The rows show that the directory marks "lib", "services" and "utils" must sit between slashes
// and that case is ignored. "client" counts in a file name only when the extension dot follows it.
TEST(DependencyGraph, WrapperMarksInThePath) {
  const std::pair<std::string, bool> rows[] = {
      {"repo/lib/pay.ts", true},     {"lib/pay.ts", false},        {"a/SERVICES/b.ts", true},
      {"a/utils/b.py", true},        {"a/utilsx/b.py", false},     {"src/client.ts", true},
      {"src/APIClient.ts", true},    {"src/clients.ts", false},    {"/var/lib/repo/x.ts", true},
  };
  for (const auto& [path, wrapper] : rows) {
    fixtures::FakeLocator fake;
    fake.scan("twilio", {site(path, 1, 1, "calls.create")});
    const auto g = graph::build_dependency_graph("", fake.locator());
    EXPECT_EQ(g.wrappers.size(), wrapper ? 1u : 0u) << path;
  }
}

// A line that two providers' scans both report gives two nodes of one id, and
// each provider whose Invokes edge leaves that id collects both.
TEST(DependencyGraph, MigrationsCollectSharedIds) {
  // Each scanned provider gets a migration. stripe's is merge-ready with its own description,
  // while anthropic's is not and carries the generic one.
  fixtures::FakeLocator fake;
  fake.scan("stripe", {site("a.ts", 1, 1, "charges.create")})
      .scan("anthropic", {site("b.ts", 1, 8, "messages.create")})
      .scan("twilio", {site("b.ts", 1, 8, "messages.create"), site("c.ts", 2, 2, "twilio")});
  const auto g = graph::build_dependency_graph("", fake.locator());
  ASSERT_EQ(g.migrations.size(), 3u);
  EXPECT_EQ(g.migrations[0], (records::MigrationNode{
                                 "migration:stripe:upgrade", "Stripe", "v0", "2026-02-15",
                                 "Convert integer charge amounts to string coercion for Stripe v13+/v22+ compatibility",
                                 {"callsite:a.ts:1:1"}, true}));
  EXPECT_EQ(g.migrations[1].id, "migration:anthropic:upgrade");
  EXPECT_EQ(g.migrations[1].description, "Upstream SDK version alignment");
  EXPECT_FALSE(g.migrations[1].is_merge_ready);
  EXPECT_EQ(g.migrations[1].affected_callsites, (Texts{"callsite:b.ts:1:8", "callsite:b.ts:1:8"}));
  EXPECT_EQ(g.migrations[2].affected_callsites,
            (Texts{"callsite:b.ts:1:8", "callsite:b.ts:1:8", "callsite:c.ts:2:2"}));
  // There is one Repairs edge per affected entry, duplicates included: 1 + 2 + 3 gives 6, in
  // migration order. Index 1 is therefore anthropic's first, and the last edge is twilio's c.ts
  // one.
  const auto repairs = edges_of(g, EdgeKind::Repairs);
  ASSERT_EQ(repairs.size(), 6u);
  EXPECT_EQ(repairs[1], (Edge{"migration:anthropic:upgrade", "callsite:b.ts:1:8", EdgeKind::Repairs,
                              "ast_transform_ready"}));
  EXPECT_EQ(g.edges.back(), (records::GraphEdge{"migration:twilio:upgrade", "callsite:c.ts:2:2", EdgeKind::Repairs,
                                                "ast_transform_ready"}));
}

TEST(DependencyGraph, WrittenForm) {
  fixtures::FakeLocator fake;
  // The explicit line content appears in the written call site, with a null target because
  // "octokit" names no contract. The deprecated catalogue version writes is_deprecated true, empty
  // node lists are still written, and the migration adds Repairs edges.
  fake.scan("@octokit/rest", {site("g.ts", 4, 2, "octokit", "new Octokit()")});
  const std::string text = graph::dependency_graph_build("", fake.locator());
  EXPECT_NE(text.find("      \"is_deprecated\": true\n"), std::string::npos);
  EXPECT_NE(text.find("\"callsites\": [\n    {\n      \"id\": \"callsite:g.ts:4:2\",\n      \"file_path\": \"g.ts\",\n"
                      "      \"line_number\": 4,\n      \"column\": 2,\n      \"line_content\": \"new Octokit()\",\n"
                      "      \"matched_pattern\": \"octokit\",\n      \"is_quarantined\": false,\n"
                      "      \"target_contract_id\": null\n    }\n  ],"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"manifest_deps\": [],\n  \"wrappers\": [],"), std::string::npos);
  EXPECT_NE(text.find("\"kind\": \"Repairs\""), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n  ]\n}"));
}

}  // namespace
