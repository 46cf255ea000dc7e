// The maintenance plan and its sub-records (impacted endpoints, affected and
// unresolved call sites, patch targets) with their enumerations. Written by the
// planning function, read back by the two report functions; the writer and the
// reader share the declarations below, so a written plan reads back equal.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/pretty.hpp"
#include "records/record.hpp"
#include "records/verification_spec.hpp"

namespace nolvex::records {

enum class PlanStatus : std::uint8_t { Clean, NoImpact, ActionRequired };
// The underlying values 0, 1, 2 give comparisons the order Info < Warning < Breaking and also
// index the name table.
enum class Severity : std::uint8_t { Info, Warning, Breaking };  // ordered
// Thirteen values whose positions must match the thirteen names in Enum<UnresolvedReason>; the
// first is the default reason of a constructed UnresolvedCallsite.
enum class UnresolvedReason : std::uint8_t {
  ImportReference,
  TypeReference,
  DynamicMethodChain,
  DynamicEndpointConstruction,
  CustomWrapper,
  GenericHttpClient,
  GeneratedCode,
  ReflectionOrMetaprogramming,
  MissingSpecMapping,
  AmbiguousOperation,
  RuntimeOnlyDependency,
  InsufficientEvidence,
  UnsupportedLanguageConstruct,
};

// Three names, one per PlanStatus value in declaration order; writing a status emits its name as a
// string.
template <>
struct Enum<PlanStatus> {
  static constexpr std::string_view name = "PlanStatus";
  static constexpr std::array<std::string_view, 3> names = {"Clean", "NoImpact", "ActionRequired"};
};
template <>
struct Enum<Severity> {
  static constexpr std::string_view name = "Severity";
  static constexpr std::array<std::string_view, 3> names = {"Info", "Warning", "Breaking"};
};
template <>
struct Enum<UnresolvedReason> {
  static constexpr std::string_view name = "UnresolvedReason";
  // One name per enumerator in declaration order: enum_name indexes this array by value, and
  // reading turns a matched position back into the value.
  static constexpr std::array<std::string_view, 13> names = {
      "ImportReference",     "TypeReference",         "DynamicMethodChain",
      "DynamicEndpointConstruction", "CustomWrapper", "GenericHttpClient",
      "GeneratedCode",       "ReflectionOrMetaprogramming", "MissingSpecMapping",
      "AmbiguousOperation",  "RuntimeOnlyDependency", "InsufficientEvidence",
      "UnsupportedLanguageConstruct"};
};

// The defaulted == compares every member in declaration order.
struct AffectedCallsite {
  std::string file_path;
  std::uint64_t line_number = 0;
  std::string line_content;
  std::string matched_pattern;
  friend bool operator==(const AffectedCallsite&, const AffectedCallsite&) = default;
};

template <>
struct Record<AffectedCallsite> {
  static constexpr std::string_view name = "AffectedCallsite";
  static constexpr bool variant = false;
  // All four keys are required and written in this order; in the array form the four values come
  // in this order too.
  static constexpr auto fields = std::make_tuple(
      required("file_path", &AffectedCallsite::file_path),
      required("line_number", &AffectedCallsite::line_number),
      required("line_content", &AffectedCallsite::line_content),
      required("matched_pattern", &AffectedCallsite::matched_pattern));
};

struct UnresolvedCallsite {
  // This is only the default of a constructed value; the reason key is required when reading.
  UnresolvedReason reason = UnresolvedReason::ImportReference;
  std::string file_path;
  std::uint64_t line_number = 0;
  std::string source_text;
  std::string provider;
  // Declared optional: an absent key or a null reads as empty, and an empty value is written as
  // null; the array form must still hold a position for it.
  std::optional<std::string> inferred_operation;
  std::string confidence_evidence;
  std::string why_autofix_disabled;
  friend bool operator==(const UnresolvedCallsite&, const UnresolvedCallsite&) = default;
};

template <>
struct Record<UnresolvedCallsite> {
  static constexpr std::string_view name = "UnresolvedCallsite";
  static constexpr bool variant = false;
  // Every key except inferred_operation is required, so an object without source_text or
  // why_autofix_disabled fails with "missing field".
  static constexpr auto fields = std::make_tuple(
      required("reason", &UnresolvedCallsite::reason),
      required("file_path", &UnresolvedCallsite::file_path),
      required("line_number", &UnresolvedCallsite::line_number),
      required("source_text", &UnresolvedCallsite::source_text),
      required("provider", &UnresolvedCallsite::provider),
      optional("inferred_operation", &UnresolvedCallsite::inferred_operation),
      required("confidence_evidence", &UnresolvedCallsite::confidence_evidence),
      required("why_autofix_disabled", &UnresolvedCallsite::why_autofix_disabled));
};

struct ImpactedEndpoint {
  std::string path;
  std::string method;
  std::vector<std::string> change_summary;
  // Read and written by name, such as "Breaking", never as a number.
  Severity severity = Severity::Info;
  std::vector<AffectedCallsite> affected_callsites;
  std::uint64_t confirmed_count = 0;
  std::uint64_t false_positive_count = 0;
  std::uint64_t unresolvable_count = 0;
  std::uint64_t total_sdk_references = 0;
  std::vector<UnresolvedCallsite> unresolved_callsites;
  std::vector<AffectedCallsite> provably_unaffected_callsites;
  friend bool operator==(const ImpactedEndpoint&, const ImpactedEndpoint&) = default;
};

template <>
struct Record<ImpactedEndpoint> {
  static constexpr std::string_view name = "ImpactedEndpoint";
  static constexpr bool variant = false;
  // The two trailing lists are defaulted: absent keys give empty lists, and an array form may stop
  // after total_sdk_references, so nine elements read with both lists empty while eight fail with
  // "invalid length 8, expected struct ImpactedEndpoint with 11 elements".
  static constexpr auto fields = std::make_tuple(
      required("path", &ImpactedEndpoint::path),
      required("method", &ImpactedEndpoint::method),
      required("change_summary", &ImpactedEndpoint::change_summary),
      required("severity", &ImpactedEndpoint::severity),
      required("affected_callsites", &ImpactedEndpoint::affected_callsites),
      required("confirmed_count", &ImpactedEndpoint::confirmed_count),
      required("false_positive_count", &ImpactedEndpoint::false_positive_count),
      required("unresolvable_count", &ImpactedEndpoint::unresolvable_count),
      required("total_sdk_references", &ImpactedEndpoint::total_sdk_references),
      defaulted("unresolved_callsites", &ImpactedEndpoint::unresolved_callsites),
      defaulted("provably_unaffected_callsites", &ImpactedEndpoint::provably_unaffected_callsites));
};

struct PatchTarget {
  std::string file_path;
  // Each entry is read as a u64: a negative integer fails as an invalid value and a fractional
  // number as an invalid type.
  std::vector<std::uint64_t> line_numbers;
  std::string reason;
  std::string upstream_change;
  friend bool operator==(const PatchTarget&, const PatchTarget&) = default;
};

template <>
struct Record<PatchTarget> {
  static constexpr std::string_view name = "PatchTarget";
  static constexpr bool variant = false;
  // All four fields are required; the writer puts file_path first and upstream_change last.
  static constexpr auto fields = std::make_tuple(
      required("file_path", &PatchTarget::file_path),
      required("line_numbers", &PatchTarget::line_numbers),
      required("reason", &PatchTarget::reason),
      required("upstream_change", &PatchTarget::upstream_change));
};

struct MaintenancePlan {
  // This is only the default of a constructed plan; status is required when reading.
  PlanStatus status = PlanStatus::Clean;
  std::string api_name;
  std::string old_version;
  std::string new_version;
  std::uint64_t breaking_changes = 0;
  std::uint64_t total_affected_files = 0;
  std::uint64_t total_affected_callsites = 0;
  std::vector<ImpactedEndpoint> impacted_endpoints;
  std::vector<PatchTarget> patch_targets;
  std::vector<VerificationSpec> verification_specs;
  friend bool operator==(const MaintenancePlan&, const MaintenancePlan&) = default;
};

template <>
struct Record<MaintenancePlan> {
  static constexpr std::string_view name = "MaintenancePlan";
  static constexpr bool variant = false;
  // All ten keys are required, the three lists included, so a plan must carry each list even when
  // it is empty; keys are written in this order.
  static constexpr auto fields = std::make_tuple(
      required("status", &MaintenancePlan::status),
      required("api_name", &MaintenancePlan::api_name),
      required("old_version", &MaintenancePlan::old_version),
      required("new_version", &MaintenancePlan::new_version),
      required("breaking_changes", &MaintenancePlan::breaking_changes),
      required("total_affected_files", &MaintenancePlan::total_affected_files),
      required("total_affected_callsites", &MaintenancePlan::total_affected_callsites),
      required("impacted_endpoints", &MaintenancePlan::impacted_endpoints),
      required("patch_targets", &MaintenancePlan::patch_targets),
      required("verification_specs", &MaintenancePlan::verification_specs));
};

// The whole text as one plan; the error is the reader's text.
[[nodiscard]] std::expected<MaintenancePlan, std::string> parse_maintenance_plan(std::string_view text);
// The plan in the pretty record form.
std::string write_maintenance_plan(const MaintenancePlan& plan);

// The value must be one of the declared enumerators; the name comes from indexing the table by the
// value.
std::string_view unresolved_reason_name(UnresolvedReason reason);
[[nodiscard]] std::expected<PlanStatus, std::string> plan_status_from_name(std::string_view name);
// Names match exactly, so "Fatal" gives "unknown variant `Fatal`, expected one of `Info`,
// `Warning`, `Breaking`".
[[nodiscard]] std::expected<Severity, std::string> severity_from_name(std::string_view name);
[[nodiscard]] std::expected<UnresolvedReason, std::string> unresolved_reason_from_name(std::string_view name);

// Members written inside an open object of a result record.
void write_severity(json::PrettyWriter& w, Severity severity);
// Writes the given key and then the whole list as an array of AffectedCallsite objects, so the
// caller chooses the member name.
void write_affected_callsites(json::PrettyWriter& w, std::string_view key,
                              const std::vector<AffectedCallsite>& callsites);

}  // namespace nolvex::records
