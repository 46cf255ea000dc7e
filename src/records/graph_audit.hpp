// The graph audit: the providers a repository's code calls, sorted into at
// risk, watch list and healthy, with fixed facts and totals. Written only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.hpp"

namespace nolvex::records {

// `is_auto_repairable` defaults to true, unlike the other flags in these records, so an entry
// counts as repairable until it is set false. Note the key spelling `callsites_count` here against
// `callsite_count` in the other two kinds.
struct AtRiskProvider {
  std::string provider_name;
  std::string package_name;
  std::string current_version;
  std::string target_version;
  std::string breaking_change;
  std::uint64_t callsites_count = 0;
  std::vector<std::string> affected_files;
  bool is_auto_repairable = true;
  std::string migration_guide_url;
  friend bool operator==(const AtRiskProvider&, const AtRiskProvider&) = default;
};

// Nine required fields; the key texts are spelled exactly as given, `callsites_count` included.
template <>
struct Record<AtRiskProvider> {
  static constexpr std::string_view name = "AtRiskProvider";
  static constexpr bool variant = false;
  static constexpr auto fields = std::make_tuple(
      required("provider_name", &AtRiskProvider::provider_name),
      required("package_name", &AtRiskProvider::package_name),
      required("current_version", &AtRiskProvider::current_version),
      required("target_version", &AtRiskProvider::target_version),
      required("breaking_change", &AtRiskProvider::breaking_change),
      required("callsites_count", &AtRiskProvider::callsites_count),
      required("affected_files", &AtRiskProvider::affected_files),
      required("is_auto_repairable", &AtRiskProvider::is_auto_repairable),
      required("migration_guide_url", &AtRiskProvider::migration_guide_url));
};

// `days_remaining` is optional and signed, so it may be absent or below zero.
struct WatchlistProvider {
  std::string provider_name;
  std::string method_pattern;
  std::string deprecation_deadline;
  std::optional<std::int64_t> days_remaining;
  std::uint64_t callsite_count = 0;
  std::string documentation_url;
  friend bool operator==(const WatchlistProvider&, const WatchlistProvider&) = default;
};

// `days_remaining` is listed as required even though its member is an optional.
template <>
struct Record<WatchlistProvider> {
  static constexpr std::string_view name = "WatchlistProvider";
  static constexpr bool variant = false;
  static constexpr auto fields = std::make_tuple(
      required("provider_name", &WatchlistProvider::provider_name),
      required("method_pattern", &WatchlistProvider::method_pattern),
      required("deprecation_deadline", &WatchlistProvider::deprecation_deadline),
      required("days_remaining", &WatchlistProvider::days_remaining),
      required("callsite_count", &WatchlistProvider::callsite_count),
      required("documentation_url", &WatchlistProvider::documentation_url));
};

// The only provider kind with a free-text status message.
struct HealthyProvider {
  std::string provider_name;
  std::string package_name;
  std::string current_version;
  std::uint64_t callsite_count = 0;
  std::string status_message;
  friend bool operator==(const HealthyProvider&, const HealthyProvider&) = default;
};

template <>
struct Record<HealthyProvider> {
  static constexpr std::string_view name = "HealthyProvider";
  static constexpr bool variant = false;
  static constexpr auto fields = std::make_tuple(
      required("provider_name", &HealthyProvider::provider_name),
      required("package_name", &HealthyProvider::package_name),
      required("current_version", &HealthyProvider::current_version),
      required("callsite_count", &HealthyProvider::callsite_count),
      required("status_message", &HealthyProvider::status_message));
};

// The totals are separate members: nothing in this type ties them to the sizes of the three lists,
// so whoever fills the audit must set them.
struct GraphAudit {
  std::uint64_t total_providers_detected = 0;
  std::uint64_t total_callsites_mapped = 0;
  std::vector<AtRiskProvider> at_risk;
  std::vector<WatchlistProvider> watchlist;
  std::vector<HealthyProvider> healthy;
  std::uint64_t total_auto_repairable = 0;
  friend bool operator==(const GraphAudit&, const GraphAudit&) = default;
};

// Six required fields; the three lists sit between the first two totals and the last.
template <>
struct Record<GraphAudit> {
  static constexpr std::string_view name = "GraphAudit";
  static constexpr bool variant = false;
  static constexpr auto fields = std::make_tuple(
      required("total_providers_detected", &GraphAudit::total_providers_detected),
      required("total_callsites_mapped", &GraphAudit::total_callsites_mapped),
      required("at_risk", &GraphAudit::at_risk), required("watchlist", &GraphAudit::watchlist),
      required("healthy", &GraphAudit::healthy),
      required("total_auto_repairable", &GraphAudit::total_auto_repairable));
};

}  // namespace nolvex::records
