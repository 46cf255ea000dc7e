// The Markdown report of a maintenance plan: title, status, summary table, one
// section per impacted endpoint, patch targets and verification requirements.
// Plan texts are written as they are; Markdown in them shows through.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "records/plan.hpp"

namespace nolvex::reports {

[[nodiscard]] std::string render_markdown(const records::MaintenancePlan& plan);

// Reads the plan text first; the reader's message is the failure, unchanged.
[[nodiscard]] std::expected<std::string, std::string> render_report_markdown(
    std::string_view plan_json);

}  // namespace nolvex::reports
