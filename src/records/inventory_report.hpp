// The inventory report: which catalogue providers a repository's code uses,
// with their call-site counts, files and a health verdict from the catalogue.
// Written only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.hpp"

namespace nolvex::records {

// The underlying values 0 to 3 index the name table below, so a new value needs its name at the
// same position.
enum class DependencyHealth : std::uint8_t { Healthy, Behind, Deprecated, Retired };

template <>
struct Enum<DependencyHealth> {
  static constexpr std::string_view name = "DependencyHealth";
  // Position i holds the text that value i is written as and read from; enum_from_name casts the
  // matched position back to the enumeration.
  static constexpr std::array<std::string_view, 4> names = {"Healthy", "Behind", "Deprecated", "Retired"};
};

struct InventoryDependency {
  std::string provider;
  std::string detected_version;
  std::string latest_version;
  // This is only what a default-constructed dependency holds; every field is required, so a
  // successful read always replaces it.
  DependencyHealth health = DependencyHealth::Behind;
  std::uint64_t callsite_count = 0;
  std::vector<std::string> affected_files;  // distinct, in byte order
  std::string deprecation_deadline;
  std::string migration_guide_url;
  friend bool operator==(const InventoryDependency&, const InventoryDependency&) = default;
};

template <>
struct Record<InventoryDependency> {
  static constexpr std::string_view name = "InventoryDependency";
  // False, so reader errors expect "struct InventoryDependency" rather than a struct variant.
  static constexpr bool variant = false;
  // All eight fields are required: the object form fails with "missing field" on any absent key,
  // the array form must give all eight in this order, and the writer emits keys in this order too.
  static constexpr auto fields = std::make_tuple(
      required("provider", &InventoryDependency::provider),
      required("detected_version", &InventoryDependency::detected_version),
      required("latest_version", &InventoryDependency::latest_version),
      required("health", &InventoryDependency::health),
      required("callsite_count", &InventoryDependency::callsite_count),
      required("affected_files", &InventoryDependency::affected_files),
      required("deprecation_deadline", &InventoryDependency::deprecation_deadline),
      required("migration_guide_url", &InventoryDependency::migration_guide_url));
};

struct InventoryReport {
  std::string repo_root;
  std::vector<InventoryDependency> dependencies;
  std::uint64_t files_scanned = 0;
  std::uint64_t total_callsites = 0;
  friend bool operator==(const InventoryReport&, const InventoryReport&) = default;
};

template <>
struct Record<InventoryReport> {
  static constexpr std::string_view name = "InventoryReport";
  static constexpr bool variant = false;
  // All four keys are required, dependencies too, so a report with no dependencies still needs an
  // empty list.
  static constexpr auto fields = std::make_tuple(
      required("repo_root", &InventoryReport::repo_root),
      required("dependencies", &InventoryReport::dependencies),
      required("files_scanned", &InventoryReport::files_scanned),
      required("total_callsites", &InventoryReport::total_callsites));
};

}  // namespace nolvex::records
