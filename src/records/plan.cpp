/*
 * Non-template entry points over the declaration-driven record reader and writer: the plan is
 * parsed and written as a whole, enumeration names are mapped both ways through the declared name
 * tables, and two helpers write a single key and value into an object the caller has already
 * opened.
 */
#include "records/plan.hpp"

namespace nolvex::records {

std::expected<MaintenancePlan, std::string> parse_maintenance_plan(std::string_view text) {
  auto result = read_text<MaintenancePlan>(text);
  // Only the error's text is passed on, so callers get a message rather than the reader's
  // ReadError.
  if (!result) return std::unexpected(result.error().text());
  return std::move(*result);
}

std::string write_maintenance_plan(const MaintenancePlan& plan) { return write_text(plan); }

std::string_view unresolved_reason_name(UnresolvedReason reason) { return enum_name(reason); }

std::expected<PlanStatus, std::string> plan_status_from_name(std::string_view name) {
  return enum_from_name<PlanStatus>(name);
}
std::expected<Severity, std::string> severity_from_name(std::string_view name) {
  return enum_from_name<Severity>(name);
}
std::expected<UnresolvedReason, std::string> unresolved_reason_from_name(std::string_view name) {
  return enum_from_name<UnresolvedReason>(name);
}

void write_severity(json::PrettyWriter& w, Severity severity) {
  w.key("severity");
  write_value(w, severity);
}

void write_affected_callsites(json::PrettyWriter& w, std::string_view key,
                              const std::vector<AffectedCallsite>& callsites) {
  w.key(key);
  write_value(w, callsites);
}

}  // namespace nolvex::records
