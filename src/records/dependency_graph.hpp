// The dependency graph of one repository: providers, their latest versions,
// one contract per SDK method, manifest dependencies, wrapper files, call
// sites and migrations, and the typed edges between them by id. Written only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.hpp"

namespace nolvex::records {

// `names` below lists one text per enumerator in the same order; a new kind needs an entry there
// at the matching place, and the array's size of 5 must grow with it.
enum class EdgeKind : std::uint8_t { Exposes, Declares, Wraps, Invokes, Repairs };

// Gives the edge kind a type name and one text per enumerator for the record machinery.
template <>
struct Enum<EdgeKind> {
  static constexpr std::string_view name = "EdgeKind";
  static constexpr std::array<std::string_view, 5> names = {"Exposes", "Declares", "Wraps", "Invokes",
                                                            "Repairs"};
};

// Every member has a field below with the same name, all marked required. The defaulted equality
// compares member by member, so an added member takes part automatically.
struct ProviderNode {
  std::string id;
  std::string name;
  std::vector<std::string> base_urls;
  std::vector<std::string> sdk_packages;
  std::vector<std::string> method_patterns;
  std::string latest_version;
  std::string deprecation_deadline;
  std::string migration_guide_url;
  friend bool operator==(const ProviderNode&, const ProviderNode&) = default;
};

// A plain record (not a variant) listing all eight ProviderNode members, the string lists
// included.
template <>
struct Record<ProviderNode> {
  static constexpr std::string_view name = "ProviderNode";
  static constexpr bool variant = false;
  static constexpr auto fields = std::make_tuple(
      required("id", &ProviderNode::id), required("name", &ProviderNode::name),
      required("base_urls", &ProviderNode::base_urls), required("sdk_packages", &ProviderNode::sdk_packages),
      required("method_patterns", &ProviderNode::method_patterns),
      required("latest_version", &ProviderNode::latest_version),
      required("deprecation_deadline", &ProviderNode::deprecation_deadline),
      required("migration_guide_url", &ProviderNode::migration_guide_url));
};

// `provider_id` holds a provider's `id`, the id link that edges also use.
struct VersionNode {
  std::string id;
  std::string provider_id;
  std::string version;
  std::string release_date;
  std::string deprecation_deadline;
  bool is_deprecated = false;
  friend bool operator==(const VersionNode&, const VersionNode&) = default;
};

// All six members are required, including the flag, which defaults to false when not set.
template <>
struct Record<VersionNode> {
  static constexpr std::string_view name = "VersionNode";
  static constexpr bool variant = false;
  static constexpr auto fields = std::make_tuple(
      required("id", &VersionNode::id), required("provider_id", &VersionNode::provider_id),
      required("version", &VersionNode::version), required("release_date", &VersionNode::release_date),
      required("deprecation_deadline", &VersionNode::deprecation_deadline),
      required("is_deprecated", &VersionNode::is_deprecated));
};

// `provider_id` and `version_id` hold the ids of the provider and version nodes this contract
// belongs to.
struct ContractNode {
  std::string id;
  std::string provider_id;
  std::string version_id;
  std::string method_pattern;
  std::string http_method;
  std::string path;
  std::vector<std::string> required_params;
  bool is_breaking_change = false;
  std::string change_description;
  friend bool operator==(const ContractNode&, const ContractNode&) = default;
};

// Nine required fields; `required_params` is a list of strings, and `is_breaking_change` defaults
// to false.
template <>
struct Record<ContractNode> {
  static constexpr std::string_view name = "ContractNode";
  static constexpr bool variant = false;
  static constexpr auto fields = std::make_tuple(
      required("id", &ContractNode::id), required("provider_id", &ContractNode::provider_id),
      required("version_id", &ContractNode::version_id),
      required("method_pattern", &ContractNode::method_pattern),
      required("http_method", &ContractNode::http_method), required("path", &ContractNode::path),
      required("required_params", &ContractNode::required_params),
      required("is_breaking_change", &ContractNode::is_breaking_change),
      required("change_description", &ContractNode::change_description));
};

// One dependency declared in one manifest; declared and resolved versions are kept as separate
// texts.
struct ManifestDepNode {
  std::string id;
  std::string manifest_path;
  std::string package_name;
  std::string declared_version;
  std::string resolved_version;
  std::string package_manager;
  friend bool operator==(const ManifestDepNode&, const ManifestDepNode&) = default;
};

template <>
struct Record<ManifestDepNode> {
  static constexpr std::string_view name = "ManifestDepNode";
  static constexpr bool variant = false;
  static constexpr auto fields = std::make_tuple(
      required("id", &ManifestDepNode::id), required("manifest_path", &ManifestDepNode::manifest_path),
      required("package_name", &ManifestDepNode::package_name),
      required("declared_version", &ManifestDepNode::declared_version),
      required("resolved_version", &ManifestDepNode::resolved_version),
      required("package_manager", &ManifestDepNode::package_manager));
};

// `wraps_package` names the provider by display name rather than by id, unlike the id members
// elsewhere.
struct WrapperNode {
  std::string id;
  std::string file_path;
  std::string exported_symbol;
  std::string wraps_package;  // the provider's display name
  friend bool operator==(const WrapperNode&, const WrapperNode&) = default;
};

template <>
struct Record<WrapperNode> {
  static constexpr std::string_view name = "WrapperNode";
  static constexpr bool variant = false;
  static constexpr auto fields = std::make_tuple(
      required("id", &WrapperNode::id), required("file_path", &WrapperNode::file_path),
      required("exported_symbol", &WrapperNode::exported_symbol),
      required("wraps_package", &WrapperNode::wraps_package));
};

// Line and column are unsigned 64-bit counts, and both default to 0.
struct CallsiteNode {
  std::string id;
  std::string file_path;
  std::uint64_t line_number = 0;
  std::uint64_t column = 0;
  std::string line_content;
  std::string matched_pattern;
  bool is_quarantined = false;
  // Optional: the contract id may be absent even though its field below is listed as required.
  std::optional<std::string> target_contract_id;
  friend bool operator==(const CallsiteNode&, const CallsiteNode&) = default;
};

// Eight required fields; `target_contract_id` is required although its member is an optional.
template <>
struct Record<CallsiteNode> {
  static constexpr std::string_view name = "CallsiteNode";
  static constexpr bool variant = false;
  static constexpr auto fields = std::make_tuple(
      required("id", &CallsiteNode::id), required("file_path", &CallsiteNode::file_path),
      required("line_number", &CallsiteNode::line_number), required("column", &CallsiteNode::column),
      required("line_content", &CallsiteNode::line_content),
      required("matched_pattern", &CallsiteNode::matched_pattern),
      required("is_quarantined", &CallsiteNode::is_quarantined),
      required("target_contract_id", &CallsiteNode::target_contract_id));
};

// `affected_callsites` is a list of strings. The provider is named by `provider_name`, not by an
// id.
struct MigrationNode {
  std::string id;
  std::string provider_name;
  std::string from_version;
  std::string to_version;
  std::string description;
  std::vector<std::string> affected_callsites;
  bool is_merge_ready = false;
  friend bool operator==(const MigrationNode&, const MigrationNode&) = default;
};

template <>
struct Record<MigrationNode> {
  static constexpr std::string_view name = "MigrationNode";
  static constexpr bool variant = false;
  static constexpr auto fields = std::make_tuple(
      required("id", &MigrationNode::id), required("provider_name", &MigrationNode::provider_name),
      required("from_version", &MigrationNode::from_version),
      required("to_version", &MigrationNode::to_version), required("description", &MigrationNode::description),
      required("affected_callsites", &MigrationNode::affected_callsites),
      required("is_merge_ready", &MigrationNode::is_merge_ready));
};

// `from_id` and `to_id` hold node ids. `kind` defaults to Exposes when it is not set, and
// `metadata` is free text.
struct GraphEdge {
  std::string from_id;
  std::string to_id;
  EdgeKind kind = EdgeKind::Exposes;
  std::string metadata;
  friend bool operator==(const GraphEdge&, const GraphEdge&) = default;
};

template <>
struct Record<GraphEdge> {
  static constexpr std::string_view name = "GraphEdge";
  static constexpr bool variant = false;
  static constexpr auto fields =
      std::make_tuple(required("from_id", &GraphEdge::from_id), required("to_id", &GraphEdge::to_id),
                      required("kind", &GraphEdge::kind), required("metadata", &GraphEdge::metadata));
};

// Each node kind has its own vector and the edges are kept apart. The defaulted equality compares
// the vectors element by element in order, so the same nodes in another order compare unequal.
struct DependencyGraph {
  std::vector<ProviderNode> providers;
  std::vector<VersionNode> versions;
  std::vector<ContractNode> contracts;
  std::vector<ManifestDepNode> manifest_deps;
  std::vector<WrapperNode> wrappers;
  std::vector<CallsiteNode> callsites;
  std::vector<MigrationNode> migrations;
  std::vector<GraphEdge> edges;
  friend bool operator==(const DependencyGraph&, const DependencyGraph&) = default;
};

// Eight required list fields, in the member order of DependencyGraph.
template <>
struct Record<DependencyGraph> {
  static constexpr std::string_view name = "DependencyGraph";
  static constexpr bool variant = false;
  static constexpr auto fields = std::make_tuple(
      required("providers", &DependencyGraph::providers), required("versions", &DependencyGraph::versions),
      required("contracts", &DependencyGraph::contracts),
      required("manifest_deps", &DependencyGraph::manifest_deps),
      required("wrappers", &DependencyGraph::wrappers), required("callsites", &DependencyGraph::callsites),
      required("migrations", &DependencyGraph::migrations), required("edges", &DependencyGraph::edges));
};

}  // namespace nolvex::records
