// The checks and the execution order of a maintenance workflow's steps. Both
// look only at the steps' names and dependencies, in document order.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "records/workflow.hpp"

namespace nolvex::workflow {

inline constexpr std::string_view kNoSteps = "Workflow must have at least one step";
inline constexpr std::string_view kCircularDependency = "Circular dependency detected in workflow";

// What is wrong with the step list, in the order found: no steps, then every
// repeated name, then per step and dependency a missing or self dependency.
// Empty for a valid workflow; cycles between different steps are not sought.
std::vector<std::string> validate(const records::WorkflowDef& def);

// The distinct step names with every step after the steps it depends on; of
// the steps that are ready, the one whose name sorts first (byte order) comes
// next. Fails with kCircularDependency when not every step can be placed:
// cycles, self or missing dependencies, repeated names.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> execution_order(
    const records::WorkflowDef& def);

}  // namespace nolvex::workflow
