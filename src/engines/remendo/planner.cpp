/*
 * Builds a maintenance plan from two OpenAPI descriptions and a repository. remendo_plan parses
 * the scan config and hands over to resolve_operations. That function parses and diffs both
 * descriptions, and only when the diff reports breaking or warning changes does it check the root
 * and scan it for call sites. plan_changes resolves every call site once against the operation
 * index of the new description. For each changed operation it keeps, it sorts the call sites into
 * affected, provably unaffected and unresolved, and adds patch targets and verification specs to
 * the plan.
 */
#include "engines/remendo/planner.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "engines/remendo/resolver.hpp"
#include "text/unicode.hpp"

namespace nolvex::remendo {

namespace {

using records::AffectedCallsite;
using records::ImpactedEndpoint;
using records::MaintenancePlan;
using records::PatchTarget;
using records::Severity;
using records::UnresolvedCallsite;
using records::UnresolvedReason;

// AutofixTexts joins these around a reason's name.
constexpr std::string_view kAutofixHead = "Uncertainty threshold exceeded (";
constexpr std::string_view kAutofixTail = "). Automated modification prohibited by safety policy.";
constexpr std::string_view kBreakingTail = " has breaking changes";
constexpr std::string_view kNotADirectoryHead = "Repository root ";
constexpr std::string_view kNotADirectoryTail = " is not a directory";

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// A path between double quotes, each quote and backslash in it escaped.
std::string quoted_path(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 2);
  // For a"b the result is "a\"b", outer quotes included.
  out.push_back('"');
  for (char c : path) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

bool is_existing_directory(std::string_view root) {
  // The operating system would read a path with a NUL only up to it.
  if (root.find('\0') != std::string_view::npos) return false;
  std::error_code ec;
  // The error_code overload reports failure through ec, so a missing or unreadable path gives
  // false.
  return std::filesystem::is_directory(std::filesystem::path(root), ec);
}

Severity highest_severity(const openapi::EndpointDiff& diff) {
  // Starts at Info, so an operation with no changes counts as Info and is skipped by plan_changes.
  // Otherwise the result is the greatest severity in enum order.
  Severity s = Severity::Info;
  for (const openapi::SchemaChange& c : diff.changes) s = std::max(s, c.severity);
  return s;
}

bool is_verifiable(const openapi::EndpointChangeKind& kind) {
  // Only removals and type changes of parameters and response fields give fields to verify.
  return std::holds_alternative<openapi::change::ParameterRemoved>(kind) ||
         std::holds_alternative<openapi::change::ParameterTypeChanged>(kind) ||
         std::holds_alternative<openapi::change::ResponseFieldRemoved>(kind) ||
         std::holds_alternative<openapi::change::ResponseFieldTypeChanged>(kind);
}

std::string upstream_change_of(const openapi::EndpointDiff& diff) {
  // Descriptions are joined by "; ", so "a" and "b" give "a; b".
  std::string out;
  for (std::size_t i = 0; i < diff.changes.size(); ++i) {
    if (i > 0) out.append("; ");
    out.append(diff.changes[i].description);
  }
  return out;
}

// The patch targets of one operation, a file each, in the order in which the
// files first appear among its affected call sites.
void collect_patch_targets(const openapi::EndpointDiff& diff, const std::vector<AffectedCallsite>& affected,
                           std::vector<PatchTarget>& out) {
  if (affected.empty()) return;
  std::string upstream = upstream_change_of(diff);
  // A change list whose descriptions are all empty or blank gives no targets.
  if (text::trim(upstream).empty()) return;
  // For method "post" and path "/v1/x" the reason reads "POST /v1/x has breaking changes",
  // whatever the operation's severity.
  std::string reason = ascii_upper(diff.method);
  reason.append(" ").append(diff.path).append(kBreakingTail);

  const std::size_t first = out.size();
  // The keys view the call sites' own file_path strings, which outlive this local map. The map
  // lasts one call, so one file affected by two operations gets a target for each.
  std::unordered_map<std::string_view, std::size_t> slot_of_file;
  for (const AffectedCallsite& a : affected) {
    auto [it, fresh] = slot_of_file.try_emplace(a.file_path, out.size());
    if (fresh) out.push_back(PatchTarget{a.file_path, {}, reason, upstream});
    out[it->second].line_numbers.push_back(a.line_number);
  }
  // Only the targets added by this call are sorted and deduplicated, so a line given twice for one
  // file is kept once.
  for (std::size_t i = first; i < out.size(); ++i) {
    std::vector<std::uint64_t>& lines = out[i].line_numbers;
    std::ranges::sort(lines);
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  }
}

std::optional<records::VerificationSpec> verification_spec_of(const openapi::EndpointDiff& diff) {
  records::VerificationSpec spec{diff.path, diff.method, {}};
  for (const openapi::SchemaChange& c : diff.changes)
    if (is_verifiable(c.kind)) spec.fields_to_verify.push_back(c.field_path);
  if (spec.fields_to_verify.empty()) return std::nullopt;
  return spec;
}

// The text of why a reason keeps a call site from being repaired, made once
// per reason and plan.
class AutofixTexts {
 public:
  // The reference stays valid for the object's life, since each text is built at most once into a
  // fixed array slot. This relies on the enum's values running from zero below the count of its
  // names.
  const std::string& of(UnresolvedReason reason) {
    std::optional<std::string>& slot = texts_[static_cast<std::size_t>(reason)];
    if (!slot) {
      slot.emplace(kAutofixHead);
      slot->append(records::unresolved_reason_name(reason)).append(kAutofixTail);
    }
    return *slot;
  }

 private:
  std::array<std::optional<std::string>, records::Enum<UnresolvedReason>::names.size()> texts_;
};

}  // namespace

bool diff_needs_scan(const openapi::SchemaDiffResult& diff) {
  // A diff with only Info changes needs no scan.
  return diff.breaking_count != 0 || diff.warning_count != 0;
}

MaintenancePlan clean_plan(const openapi::SchemaDiffResult& diff) {
  MaintenancePlan plan;
  plan.status = records::PlanStatus::Clean;
  plan.api_name = diff.new_spec.title;
  plan.old_version = diff.old_spec.version;
  plan.new_version = diff.new_spec.version;
  return plan;
}

MaintenancePlan plan_changes(const openapi::SchemaDiffResult& diff, const openapi::ApiSpec& new_spec,
                             const ast::CallsiteScan& scan) {
  // Starts from the clean plan for its versions; the status set there is replaced at the end.
  MaintenancePlan plan = clean_plan(diff);
  plan.api_name = new_spec.title;
  plan.breaking_changes = diff.breaking_count;

  const OperationIndex index = build_operation_index(new_spec);
  const std::vector<ast::Callsite>& callsites = scan.callsites;
  std::vector<CallsiteResolution> resolutions;
  resolutions.reserve(callsites.size());
  // Resolved once, in call-site order, and reused for every operation, so resolutions[i] always
  // belongs to callsites[i].
  for (const ast::Callsite& c : callsites) resolutions.push_back(resolve_callsite(c, index));

  AutofixTexts autofix;
  std::unordered_set<std::string_view> affected_files;
  for (const openapi::EndpointDiff& diff_entry : diff.endpoint_changes) {
    const Severity severity = highest_severity(diff_entry);
    // An operation whose changes are all Info breaks nothing, whatever calls it.
    if (severity == Severity::Info) continue;
    const auto reaches = [&](const CallsiteResolution& r) {
      return r.kind != CallsiteResolution::Kind::Unresolved &&
             resolution_reaches(r, diff_entry.path, diff_entry.method);
    };
    // A Warning operation is kept only for its affected call sites: find out
    // before gathering the lists it would drop.
    if (severity != Severity::Breaking && std::ranges::none_of(resolutions, reaches)) continue;

    ImpactedEndpoint e;
    e.path = diff_entry.path;
    e.method = diff_entry.method;
    e.severity = severity;
    e.change_summary.reserve(diff_entry.changes.size());
    for (const openapi::SchemaChange& c : diff_entry.changes) e.change_summary.push_back(c.description);

    for (std::size_t i = 0; i < callsites.size(); ++i) {
      const ast::Callsite& c = callsites[i];
      const CallsiteResolution& r = resolutions[i];
      // Unresolved and provably unaffected call sites are listed under every kept operation, so
      // one call site can appear under several endpoints.
      if (r.kind == CallsiteResolution::Kind::Unresolved) {
        e.unresolved_callsites.push_back(UnresolvedCallsite{
            r.reason, c.file_path, c.line_number, std::string(text::trim(c.line_content)), new_spec.title,
            std::nullopt, r.evidence, autofix.of(r.reason)});
      } else if (reaches(r)) {
        e.affected_callsites.push_back(affected_from_callsite(c));
        affected_files.insert(c.file_path);
      } else {
        e.provably_unaffected_callsites.push_back(affected_from_callsite(c));
      }
    }
    e.confirmed_count = e.affected_callsites.size();
    e.false_positive_count = e.provably_unaffected_callsites.size();
    e.unresolvable_count = e.unresolved_callsites.size();
    // Each call site lands in exactly one of the three lists, so this equals the sum of the three
    // counts.
    e.total_sdk_references = callsites.size();

    collect_patch_targets(diff_entry, e.affected_callsites, plan.patch_targets);
    // A verification spec is added only for operations with at least one affected call site.
    if (!e.affected_callsites.empty()) {
      if (auto spec = verification_spec_of(diff_entry)) plan.verification_specs.push_back(std::move(*spec));
    }
    // Summed per operation, so a call site reaching two operations counts twice, while
    // total_affected_files counts each file once across the plan.
    plan.total_affected_callsites += e.confirmed_count;
    plan.impacted_endpoints.push_back(std::move(e));
  }
  plan.total_affected_files = affected_files.size();
  // A Breaking operation with no affected call sites is still listed, yet the status is NoImpact
  // when nothing else is affected.
  plan.status = plan.total_affected_callsites > 0 ? records::PlanStatus::ActionRequired
                                                  : records::PlanStatus::NoImpact;
  return plan;
}

std::expected<MaintenancePlan, std::string> resolve_operations(std::string_view old_json, std::string_view new_json,
                                                               std::string_view repo_root,
                                                               const records::ScanConfig& config) {
  auto old_spec = openapi::parse_openapi_spec(old_json);
  // The parser's text is passed on unchanged, so the message does not say which description
  // failed.
  if (!old_spec) return std::unexpected(std::move(old_spec.error()));
  auto new_spec = openapi::parse_openapi_spec(new_json);
  if (!new_spec) return std::unexpected(std::move(new_spec.error()));
  const openapi::SchemaDiffResult diff = openapi::diff_specs(*old_spec, *new_spec);
  // Compared, the old description is done with: a big one goes before the
  // scan and the plan are built beside the rest.
  *old_spec = openapi::ApiSpec{};
  // Returning here, before the directory check, lets a clean diff succeed even for a root that
  // does not exist.
  if (!diff_needs_scan(diff)) return clean_plan(diff);
  // A mistyped root must not read as a repository without call sites.
  if (!is_existing_directory(repo_root)) {
    std::string message(kNotADirectoryHead);
    message.append(quoted_path(repo_root)).append(kNotADirectoryTail);
    // Root a"b gives: Repository root "a\"b" is not a directory.
    return std::unexpected(std::move(message));
  }
  const ast::CallsiteScan scan = ast::locate_callsites(repo_root, config);
  return plan_changes(diff, *new_spec, scan);
}

std::expected<std::string, std::string> remendo_plan(std::string_view old_json, std::string_view new_json,
                                                     std::string_view repo_root, std::string_view config_json) {
  // The config is parsed before either description, so a bad config fails first.
  auto config = records::scan_config_argument(config_json);
  if (!config) return std::unexpected(std::move(config.error()));
  auto plan = resolve_operations(old_json, new_json, repo_root, *config);
  if (!plan) return std::unexpected(std::move(plan.error()));
  return records::write_maintenance_plan(*plan);
}

}  // namespace nolvex::remendo
