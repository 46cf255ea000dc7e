/*
 * Builds the dependency graph in four passes over the provider catalogue, and each pass finishes
 * for every provider before the next starts: catalogue nodes, manifest dependencies, call sites,
 * then migrations. A Builder holds the graph by reference and appends nodes and edges to it. Its
 * wrapper-id set spans all providers, so a wrapper file is recorded once, under the first provider
 * that calls from it. Node ids are kind-prefixed strings joined by ':' with the lower-cased
 * provider name.
 */
#include "engines/graph/dependency_graph.hpp"

#include <array>
#include <optional>
#include <utility>

#include "engines/graph/manifest_lockfile.hpp"
#include "text/unicode.hpp"

namespace nolvex::graph {

namespace {

using records::EdgeKind;
using records::GraphEdge;

constexpr std::string_view kLatestRelease = "latest_release";
constexpr std::string_view kExactContractMatch = "exact_contract_match";
constexpr std::string_view kAstTransformReady = "ast_transform_ready";
constexpr std::string_view kHttpMethod = "POST";
constexpr std::string_view kFromVersion = "v0";

// Path pieces that mark a file as a wrapper around an SDK, ASCII case folded.
constexpr std::array<std::string_view, 4> kWrapperMarks = {"/lib/", "/services/", "/utils/", "client."};

struct Migration {
  std::string_view description;
  bool merge_ready;
};

// Two names, ASCII lower-cased, get their own description and merge_ready true. Any other name
// gets the generic text with false.
Migration migration_for(std::string_view name) {
  const std::string folded = text::ascii_lower(name);
  if (folded == "stripe") {
    return {"Convert integer charge amounts to string coercion for Stripe v13+/v22+ compatibility", true};
  }
  if (folded == "openai") {
    return {"Migrate createChatCompletion to chat.completions.create for OpenAI v4+ SDK", true};
  }
  return {"Upstream SDK version alignment", false};
}

std::string concat(std::initializer_list<std::string_view> parts) {
  std::size_t n = 0;
  for (std::string_view p : parts) n += p.size();
  std::string out;
  out.reserve(n);
  for (std::string_view p : parts) out += p;
  return out;
}

// The '\n' separator keeps the pair unambiguous although every id contains ':'.
// InvokesIndex::callsites_invoking builds the same key inline, so both must keep this layout.
std::string pair_key(std::string_view from_id, std::string_view to_id) {
  return concat({from_id, "\n", to_id});
}

// "src/Lib/pay.ts" folds to "src/lib/pay.ts" and matches "/lib/". "lib/pay.ts" has no '/' before
// "lib" and does not match.
bool is_wrapper_path(std::string_view file_path) {
  const std::string folded = text::ascii_lower(file_path);
  for (std::string_view mark : kWrapperMarks) {
    if (folded.find(mark) != std::string::npos) return true;
  }
  return false;
}

class Builder {
 public:
  explicit Builder(records::DependencyGraph& g) : g_(g) {}

  void edge(std::string from, std::string to, EdgeKind kind, std::string metadata) {
    g_.edges.push_back(GraphEdge{std::move(from), std::move(to), kind, std::move(metadata)});
  }

  // Adds the provider node, a single latest version node (deprecated exactly when a deadline is
  // set) and one contract node per method pattern. Exposes edges link provider to version and
  // version to each contract.
  void catalogue_nodes(const inventory::ProviderSpec& p, const std::string& lower) {
    const std::string pid = concat({"provider:", lower});
    const std::string vid = concat({"version:", lower, ":latest"});
    g_.providers.push_back(records::ProviderNode{pid, p.name, p.base_urls, p.sdk_packages, p.method_patterns,
                                                 p.latest_version, p.deprecation_deadline,
                                                 p.migration_guide_url});
    g_.versions.push_back(records::VersionNode{vid, pid, p.latest_version, "", p.deprecation_deadline,
                                               !p.deprecation_deadline.empty()});
    edge(pid, vid, EdgeKind::Exposes, std::string(kLatestRelease));
    for (const std::string& pattern : p.method_patterns) {
      // The HTTP path is the pattern with each '.' turned into '/', behind a leading '/'. For
      // example, "a.b" becomes "/a/b".
      std::string path = "/" + pattern;
      for (char& c : path) {
        if (c == '.') c = '/';
      }
      const std::string cid = concat({"contract:", lower, ":", pattern});
      g_.contracts.push_back(records::ContractNode{cid, pid, vid, pattern, std::string(kHttpMethod),
                                                   std::move(path), {}, false,
                                                   concat({"Standard ", pattern, " contract"})});
      edge(vid, cid, EdgeKind::Exposes, pattern);
    }
  }

  // A package is skipped silently when the root does not declare it, or when the manager or
  // manifest could not be read. Each declared package gets a Declares edge to the provider that
  // carries its resolved version with a 'v' prefix.
  void manifest_nodes(const inventory::ProviderSpec& p, const std::string& lower, const RootManifests& roots) {
    for (const std::string& package : p.sdk_packages) {
      auto dep = roots.dependency(package);
      if (!dep) continue;
      // The id and the edge are built from dep's fields before those fields are moved into the
      // node. Reordering these steps would read moved-from strings.
      std::string id = concat({"manifest_dep:", as_str(dep->package_manager), ":", dep->package_name});
      edge(id, concat({"provider:", lower}), EdgeKind::Declares, "v" + dep->resolved_version);
      g_.manifest_deps.push_back(records::ManifestDepNode{
          std::move(id), std::move(dep->manifest_path), std::move(dep->package_name),
          std::move(dep->declared_version), std::move(dep->resolved_version),
          std::string(as_str(dep->package_manager))});
    }
  }

  // Takes the scan by value so its strings can be moved into the nodes. A call site gets a
  // contract when its matched pattern contains a method pattern as a substring, and the first
  // pattern in catalogue order wins. Every call site gets an Invokes edge to the provider, plus a
  // second one to the contract when a pattern matched.
  void callsite_nodes(const inventory::ProviderSpec& p, const std::string& lower, ast::CallsiteScan scan) {
    const std::string pid = concat({"provider:", lower});
    for (ast::Callsite& c : scan.callsites) {
      std::optional<std::string> contract;
      for (const std::string& pattern : p.method_patterns) {
        if (c.matched_pattern.find(pattern) != std::string::npos) {
          contract = concat({"contract:", lower, ":", pattern});
          break;
        }
      }
      std::string id = concat({"callsite:", c.file_path, ":", std::to_string(c.line_number), ":",
                               std::to_string(c.column)});
      edge(id, pid, EdgeKind::Invokes, c.matched_pattern);
      if (contract) edge(id, *contract, EdgeKind::Invokes, std::string(kExactContractMatch));
      if (is_wrapper_path(c.file_path)) {
        std::string wid = concat({"wrapper:", c.file_path});
        // insert(...).second is true only for a new id, so each file gets one wrapper node and one
        // Wraps edge across all providers.
        if (wrapper_ids_.insert(wid).second) {
          g_.wrappers.push_back(records::WrapperNode{wid, c.file_path, c.matched_pattern, p.name});
          edge(std::move(wid), pid, EdgeKind::Wraps, p.name);
        }
      }
      // An empty matched pattern marks the call site quarantined, but it still keeps its Invokes
      // edge to the provider.
      const bool quarantined = c.matched_pattern.empty();
      g_.callsites.push_back(records::CallsiteNode{std::move(id), std::move(c.file_path), c.line_number,
                                                   c.column, std::move(c.line_content),
                                                   std::move(c.matched_pattern), quarantined,
                                                   std::move(contract)});
    }
  }

  // A provider with no invoking call sites gets no migration node. Otherwise the node lists every
  // invoking call-site id, each with a Repairs edge from the node.
  void migration_node(const inventory::ProviderSpec& p, const std::string& lower, const InvokesIndex& index) {
    const std::vector<std::size_t> invoking = index.callsites_invoking(g_.callsites, concat({"provider:", lower}));
    if (invoking.empty()) return;
    const Migration m = migration_for(p.name);
    records::MigrationNode node{concat({"migration:", lower, ":upgrade"}), p.name, std::string(kFromVersion),
                                p.latest_version, std::string(m.description), {}, m.merge_ready};
    node.affected_callsites.reserve(invoking.size());
    for (std::size_t i : invoking) {
      node.affected_callsites.push_back(g_.callsites[i].id);
      edge(node.id, g_.callsites[i].id, EdgeKind::Repairs, std::string(kAstTransformReady));
    }
    g_.migrations.push_back(std::move(node));
  }

 private:
  records::DependencyGraph& g_;
  std::unordered_set<std::string> wrapper_ids_;
};

}  // namespace

// Only Invokes edges are kept, and a repeated edge collapses into one set entry. That is why
// callsites_invoking reports each node once.
InvokesIndex::InvokesIndex(const std::vector<records::GraphEdge>& edges) {
  for (const GraphEdge& e : edges) {
    if (e.kind == EdgeKind::Invokes) pairs_.insert(pair_key(e.from_id, e.to_id));
  }
}

std::vector<std::size_t> InvokesIndex::callsites_invoking(const std::vector<records::CallsiteNode>& callsites,
                                                          std::string_view to_id) const {
  std::vector<std::size_t> out;
  std::string key;
  for (std::size_t i = 0; i < callsites.size(); ++i) {
    key.assign(callsites[i].id);
    key += '\n';
    key += to_id;
    if (pairs_.contains(key)) out.push_back(i);
  }
  return out;
}

records::DependencyGraph build_dependency_graph(std::string_view repo_root,
                                                const inventory::CallsiteLocator& locate) {
  records::DependencyGraph g;
  Builder b(g);
  const std::vector<inventory::ProviderSpec> catalogue = inventory::provider_catalogue();
  std::vector<std::string> lower;
  lower.reserve(catalogue.size());
  // Names are lower-cased here with full Unicode, whereas the audit and migration_for fold ASCII
  // only. This lower-cased form is what goes into ids.
  for (const auto& p : catalogue) lower.push_back(text::to_lower(p.name));

  for (std::size_t i = 0; i < catalogue.size(); ++i) b.catalogue_nodes(catalogue[i], lower[i]);
  // The root's files are read once for all packages of all providers.
  const RootManifests roots(repo_root);
  for (std::size_t i = 0; i < catalogue.size(); ++i) b.manifest_nodes(catalogue[i], lower[i], roots);
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    b.callsite_nodes(catalogue[i], lower[i], locate(repo_root, inventory::provider_scan_config(catalogue[i])));
  }
  // The index is built only after the call-site pass, because the migration pass needs every
  // Invokes edge to exist already.
  const InvokesIndex index(g.edges);
  for (std::size_t i = 0; i < catalogue.size(); ++i) b.migration_node(catalogue[i], lower[i], index);
  return g;
}

std::string dependency_graph_build(std::string_view repo_root, const inventory::CallsiteLocator& locate) {
  return records::write_text(build_dependency_graph(repo_root, locate));
}

}  // namespace nolvex::graph
