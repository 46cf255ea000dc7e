/*
 * Runs one call-site scan per catalogue provider over the same root through the injected locator,
 * and folds the results into one report that inventory_scan renders as text.
 */
#include "engines/inventory/inventory.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace nolvex::inventory {

namespace {

// Every listed dependency gets this text, not a version read from the tree.
constexpr std::string_view kDetectedVersion = "detected";

// Sort then unique leaves each path once, ascending: call sites in b, a, b give [a, b].
std::vector<std::string> distinct_files(const std::vector<ast::Callsite>& callsites) {
  std::vector<std::string> files;
  files.reserve(callsites.size());
  for (const ast::Callsite& c : callsites) files.push_back(c.file_path);
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

}  // namespace

records::InventoryReport build_inventory(std::string_view repo_root, const CallsiteLocator& locate) {
  records::InventoryReport report;
  report.repo_root = std::string(repo_root);
  // The catalogue is a temporary kept alive for the loop, so its strings may be moved out after
  // each provider's scan config is built.
  for (ProviderSpec& provider : provider_catalogue()) {
    const ast::CallsiteScan scan = locate(repo_root, provider_scan_config(provider));
    // Each scan covers the same root, so the largest count stands for the tree rather than a sum.
    report.files_scanned = std::max(report.files_scanned, scan.files_scanned);
    if (scan.callsites.empty()) continue;
    records::InventoryDependency dep;
    dep.provider = std::move(provider.name);
    dep.detected_version = std::string(kDetectedVersion);
    dep.latest_version = std::move(provider.latest_version);
    dep.health = provider.deprecation_deadline.empty() ? records::DependencyHealth::Behind
                                                       : records::DependencyHealth::Deprecated;
    dep.callsite_count = scan.callsites.size();
    dep.affected_files = distinct_files(scan.callsites);
    dep.deprecation_deadline = std::move(provider.deprecation_deadline);
    dep.migration_guide_url = std::move(provider.migration_guide_url);
    report.total_callsites += dep.callsite_count;
    report.dependencies.push_back(std::move(dep));
  }
  return report;
}

std::string inventory_scan(std::string_view repo_root, const CallsiteLocator& locate) {
  return records::write_text(build_inventory(repo_root, locate));
}

}  // namespace nolvex::inventory
