// The plain-text trust report of a maintenance plan: its call sites sorted by
// how far an automatic repair may be trusted with them (confirmed, provably
// unaffected, unresolved), each class with its total, lines and fixed blocks.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "records/plan.hpp"

namespace nolvex::reports {

[[nodiscard]] std::string render_trust(const records::MaintenancePlan& plan);

// Reads the plan text first; the reader's message is the failure, unchanged.
[[nodiscard]] std::expected<std::string, std::string> trust_report_render(
    std::string_view plan_json);

}  // namespace nolvex::reports
