// The dependency graph of one repository: what the catalogue knows of each
// provider, what the root's manifest and lock file declare, and what the
// sources call, tied together by typed edges. Built in four passes over the
// catalogue; it never fails, leaving out what it cannot read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engines/inventory/inventory.hpp"
#include "records/dependency_graph.hpp"

namespace nolvex::graph {

records::DependencyGraph build_dependency_graph(std::string_view repo_root,
                                                const inventory::CallsiteLocator& locate);

// The graph as pretty JSON.
std::string dependency_graph_build(std::string_view repo_root, const inventory::CallsiteLocator& locate);

// Which call-site ids have an `Invokes` edge to which node, so that finding
// a provider's call sites costs one look-up per call-site node rather than a
// pass over every edge.
class InvokesIndex {
 public:
  explicit InvokesIndex(const std::vector<records::GraphEdge>& edges);

  // The call-site nodes, in graph order, with an `Invokes` edge from their id
  // to `to_id`; a node is given once, however many edges it has.
  std::vector<std::size_t> callsites_invoking(const std::vector<records::CallsiteNode>& callsites,
                                              std::string_view to_id) const;

 private:
  std::unordered_set<std::string> pairs_;  // from_id "\n" to_id
};

}  // namespace nolvex::graph
