// The repair plan: which call sites of a repository each changed operation of
// an API reaches, which it provably does not and which cannot be told, the
// files and lines to patch with the upstream change behind them, the fields
// to verify afterwards, the totals and the status.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "engines/ast/callsite.hpp"
#include "engines/openapi/openapi.hpp"
#include "records/plan.hpp"
#include "records/scan_config.hpp"

namespace nolvex::remendo {

// A diff without Breaking or Warning changes needs no scan: its plan is clean.
bool diff_needs_scan(const openapi::SchemaDiffResult& diff);

// The clean plan: names and versions, no counts, no lists.
records::MaintenancePlan clean_plan(const openapi::SchemaDiffResult& diff);

// The plan of a diff that needs a scan, from the new description (its index
// and title) and the call sites found.
records::MaintenancePlan plan_changes(const openapi::SchemaDiffResult& diff, const openapi::ApiSpec& new_spec,
                                      const ast::CallsiteScan& scan);

// Parses the old and then the new description, diffs them and, when the diff
// needs it, scans `repo_root` with `config`. Fails with the reader's message
// of the first description that is not JSON, or when a scan is needed and
// `repo_root` is not an existing directory.
[[nodiscard]] std::expected<records::MaintenancePlan, std::string> resolve_operations(
    std::string_view old_json, std::string_view new_json, std::string_view repo_root,
    const records::ScanConfig& config);

// The core of the Python function: the configuration ("" or exactly "{}"
// for the default) is read first, then the plan is made and written as
// pretty JSON.
[[nodiscard]] std::expected<std::string, std::string> remendo_plan(std::string_view old_json,
                                                                   std::string_view new_json,
                                                                   std::string_view repo_root,
                                                                   std::string_view config_json);

}  // namespace nolvex::remendo
