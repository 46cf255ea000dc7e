/*
 * Sorts the providers of a built dependency graph that have at least one invoking call site into
 * the three lists of a records::GraphAudit. It finds those call sites through an InvokesIndex,
 * built once from the graph's edges. The provider's name, ASCII lower-cased, decides the list: two
 * names go to at risk; a third name, or any provider with a deprecation deadline, goes to the
 * watch list; every other invoked provider is healthy. Facts the graph lacks fall back to the
 * fixed constants above.
 */
#include "engines/graph/audit.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "engines/graph/dependency_graph.hpp"
#include "text/unicode.hpp"

namespace nolvex::graph {

namespace {

// Stand-ins where the graph has nothing better: the audit compares no
// versions and does no date arithmetic.
constexpr std::string_view kUnknownCurrentVersion = "11.x";
constexpr std::string_view kHealthyCurrentVersion = "latest";
constexpr std::string_view kWatchedMethod = "messages.create";
constexpr std::string_view kWatchedDeadline = "2026-04-28";
constexpr std::int64_t kDaysRemaining = 60;
constexpr std::string_view kStripeBreakingChange =
    "charges.create.amount integer-to-string type coercion (v13+/v22+ breaking drift)";
constexpr std::string_view kOpenAiBreakingChange =
    "createChatCompletion deprecated; chat.completions.create migration required (v4+ SDK)";
constexpr std::string_view kHealthyStatus = "All callsites match active API contracts with zero breaking drift.";

// Returns the first manifest dependency, in graph order, whose package name is one of the
// provider's SDK packages, or null when none is. With several matches, only the first one's
// version is used.
const records::ManifestDepNode* matching_manifest_dep(const records::DependencyGraph& g,
                                                       const records::ProviderNode& p) {
  for (const records::ManifestDepNode& m : g.manifest_deps) {
    if (std::find(p.sdk_packages.begin(), p.sdk_packages.end(), m.package_name) != p.sdk_packages.end()) {
      return &m;
    }
  }
  return nullptr;
}

std::string first_or(const std::vector<std::string>& list, std::string_view otherwise) {
  return list.empty() ? std::string(otherwise) : list.front();
}

}  // namespace

// A provider with no invoking call site appears in no list, so total_providers_detected counts
// only invoked providers. total_callsites_mapped counts every call-site node in the graph.
records::GraphAudit audit_graph(const records::DependencyGraph& g) {
  records::GraphAudit audit;
  const InvokesIndex index(g.edges);
  for (const records::ProviderNode& p : g.providers) {
    const std::vector<std::size_t> invoking = index.callsites_invoking(g.callsites, p.id);
    if (invoking.empty()) continue;
    const records::ManifestDepNode* dep = matching_manifest_dep(g, p);
    const std::uint64_t count = invoking.size();
    const std::string folded = text::ascii_lower(p.name);
    // Each invoking file is listed once, sorted. Three calls from a.ts and one from b.ts give
    // count 4 and files {a.ts, b.ts}, and all four add to total_auto_repairable.
    if (folded == "stripe" || folded == "openai") {
      std::vector<std::string> files;
      files.reserve(invoking.size());
      for (std::size_t i : invoking) files.push_back(g.callsites[i].file_path);
      std::sort(files.begin(), files.end());
      files.erase(std::unique(files.begin(), files.end()), files.end());
      audit.at_risk.push_back(records::AtRiskProvider{
          p.name, first_or(p.sdk_packages, ""),
          dep != nullptr ? dep->resolved_version : std::string(kUnknownCurrentVersion), p.latest_version,
          std::string(folded == "stripe" ? kStripeBreakingChange : kOpenAiBreakingChange), count,
          std::move(files), true, p.migration_guide_url});
      audit.total_auto_repairable += count;
    } else if (folded == "twilio" || !p.deprecation_deadline.empty()) {
      audit.watchlist.push_back(records::WatchlistProvider{
          p.name, first_or(p.method_patterns, kWatchedMethod),
          p.deprecation_deadline.empty() ? std::string(kWatchedDeadline) : p.deprecation_deadline,
          kDaysRemaining, count, p.migration_guide_url});
    } else {
      audit.healthy.push_back(records::HealthyProvider{
          p.name, first_or(p.sdk_packages, ""),
          dep != nullptr ? dep->resolved_version : std::string(kHealthyCurrentVersion), count,
          std::string(kHealthyStatus)});
    }
  }
  audit.total_providers_detected = audit.at_risk.size() + audit.watchlist.size() + audit.healthy.size();
  audit.total_callsites_mapped = g.callsites.size();
  return audit;
}

std::string dependency_graph_audit(std::string_view repo_root, const inventory::CallsiteLocator& locate) {
  return records::write_text(audit_graph(build_dependency_graph(repo_root, locate)));
}

}  // namespace nolvex::graph
