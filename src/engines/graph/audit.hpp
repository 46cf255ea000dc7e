// The graph audit: the providers that a repository's code calls, sorted into
// at risk of a breaking migration, on the watch list for a deadline, and
// healthy, each with its invoking call sites and fixed facts.
#pragma once

#include <string>
#include <string_view>

#include "engines/inventory/inventory.hpp"
#include "records/dependency_graph.hpp"
#include "records/graph_audit.hpp"

namespace nolvex::graph {

records::GraphAudit audit_graph(const records::DependencyGraph& graph);

// The audit of the graph built from `repo_root`, as pretty JSON.
std::string dependency_graph_audit(std::string_view repo_root, const inventory::CallsiteLocator& locate);

}  // namespace nolvex::graph
