/*
 * Compares two parsed API descriptions operation by operation and renders the outcome as pretty
 * JSON. diff_specs drives a Collector, which appends one EndpointDiff per changed operation and
 * counts every change by severity into the shared result; the diffs are then sorted by path and
 * method. write_schema_diff_result walks that result, and schema_diff chains parsing, diffing and
 * writing.
 */
#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

#include "engines/openapi/openapi.hpp"

namespace nolvex::openapi {

namespace {

// Indexed by the variant's index, so the names must keep EndpointChangeKind's declaration order;
// the assertion below checks only the count.
constexpr std::string_view kKindNames[] = {
    "EndpointAdded",        "EndpointRemoved",          "ParameterAdded",
    "ParameterRemoved",     "ParameterTypeChanged",     "ParameterRequiredChanged",
    "ResponseFieldAdded",   "ResponseFieldRemoved",     "ResponseFieldTypeChanged",
    "ResponseStatusAdded",  "ResponseStatusRemoved"};
static_assert(std::size(kKindNames) == std::variant_size_v<EndpointChangeKind>);

// Lower-case JSON-style words for the descriptions, as in required=true.
std::string_view flag(bool b) { return b ? "true" : "false"; }

// Methods come from the fixed lower-case ASCII table, so ASCII upper case is
// their whole case mapping.
std::string upper_method(std::string_view method) {
  std::string out(method);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Sums the piece sizes first so the result is allocated once.
std::string cat(std::initializer_list<std::string_view> pieces) {
  std::size_t n = 0;
  for (std::string_view p : pieces) n += p.size();
  std::string out;
  out.reserve(n);
  for (std::string_view p : pieces) out += p;
  return out;
}

// Holds a reference to the result being built, so it must not outlive that result; every change
// passes through add.
class Collector {
 public:
  explicit Collector(SchemaDiffResult& result) : result_(result) {}

  // Bumps exactly one of the three counters per change, so their sum equals the number of changes
  // recorded.
  void add(std::vector<SchemaChange>& changes, std::string field_path, EndpointChangeKind kind,
           Severity severity, std::string description) {
    switch (severity) {
      case Severity::Breaking: ++result_.breaking_count; break;
      case Severity::Warning: ++result_.warning_count; break;
      case Severity::Info: ++result_.info_count; break;
    }
    changes.push_back(SchemaChange{std::move(field_path), std::move(kind), severity,
                                   std::move(description)});
  }

  // An operation present in one document only: its one change.
  void whole_endpoint(const SpecEndpoint& e, bool added) {
    // An operation only in the new document is Info and one only in the old is Breaking; either
    // way the field path stays empty.
    EndpointDiff diff{e.path, e.method, {}};
    const std::string method = upper_method(e.method);
    if (added) {
      add(diff.changes, "", change::EndpointAdded{}, Severity::Info,
          cat({method, " ", e.path, " was added"}));
    } else {
      add(diff.changes, "", change::EndpointRemoved{}, Severity::Breaking,
          cat({method, " ", e.path, " was removed"}));
    }
    result_.endpoint_changes.push_back(std::move(diff));
  }

  // Changes are gathered in a fixed pass order: parameters removed, then added, then type and
  // required changes of shared ones; response fields removed, added, retyped; statuses removed,
  // then added.
  void compare(const SpecEndpoint& o, const SpecEndpoint& n) {
    std::vector<SchemaChange> changes;
    for (const auto& [name, p] : o.parameters) {
      if (!n.parameters.contains(name)) {
        add(changes, cat({"parameters.", name}), change::ParameterRemoved{}, Severity::Breaking,
            cat({"Parameter '", name, "' was removed"}));
      }
    }
    for (const auto& [name, p] : n.parameters) {
      if (!o.parameters.contains(name)) {
        // A new required parameter counts as Breaking, an optional one as Info.
        add(changes, cat({"parameters.", name}), change::ParameterAdded{p.required},
            p.required ? Severity::Breaking : Severity::Info,
            cat({"Parameter '", name, "' was added (required=", flag(p.required), ")"}));
      }
    }
    // A parameter kept on both sides may yield both a type change and a required change.
    for (const auto& [name, op] : o.parameters) {
      auto it = n.parameters.find(name);
      if (it == n.parameters.end()) continue;
      const SpecParameter& np = it->second;
      if (op.schema_type != np.schema_type) {
        add(changes, cat({"parameters.", name}),
            change::ParameterTypeChanged{op.schema_type, np.schema_type}, Severity::Breaking,
            cat({"Parameter '", name, "' type changed from '", op.schema_type, "' to '",
                 np.schema_type, "'"}));
      }
      // Only a change to required is Breaking; going from true to false is Info.
      if (op.required != np.required) {
        add(changes, cat({"parameters.", name}),
            change::ParameterRequiredChanged{op.required, np.required},
            np.required ? Severity::Breaking : Severity::Info,
            cat({"Parameter '", name, "' required changed from ", flag(op.required), " to ",
                 flag(np.required)}));
      }
    }
    // A vanished response field is only a Warning, whereas a retyped one below is Breaking.
    for (const auto& [path, f] : o.response_fields) {
      if (!n.response_fields.contains(path)) {
        add(changes, cat({"response.", path}), change::ResponseFieldRemoved{}, Severity::Warning,
            cat({"Response field '", path, "' was removed"}));
      }
    }
    for (const auto& [path, f] : n.response_fields) {
      if (!o.response_fields.contains(path)) {
        add(changes, cat({"response.", path}), change::ResponseFieldAdded{}, Severity::Info,
            cat({"Response field '", path, "' was added"}));
      }
    }
    for (const auto& [path, of] : o.response_fields) {
      auto it = n.response_fields.find(path);
      if (it == n.response_fields.end() || it->second.schema_type == of.schema_type) continue;
      const ResponseField& nf = it->second;
      add(changes, cat({"response.", path}),
          change::ResponseFieldTypeChanged{of.schema_type, nf.schema_type}, Severity::Breaking,
          cat({"Response field '", path, "' type changed from '", of.schema_type, "' to '",
               nf.schema_type, "'"}));
    }
    // Both status lists are sorted, so membership is a binary search.
    const auto& os = o.response_statuses;
    const auto& ns = n.response_statuses;
    for (const std::string& status : os) {
      if (!std::binary_search(ns.begin(), ns.end(), status)) {
        add(changes, cat({"responses.", status}), change::ResponseStatusRemoved{status},
            Severity::Warning, cat({"Response status '", status, "' was removed"}));
      }
    }
    for (const std::string& status : ns) {
      if (!std::binary_search(os.begin(), os.end(), status)) {
        add(changes, cat({"responses.", status}), change::ResponseStatusAdded{status},
            Severity::Info, cat({"Response status '", status, "' was added"}));
      }
    }
    // Operations without changes leave no entry; o and n share a key, so the old path and method
    // stand for both.
    if (!changes.empty()) result_.endpoint_changes.push_back(EndpointDiff{o.path, o.method, std::move(changes)});
  }

 private:
  SchemaDiffResult& result_;
};

// Kinds without fields are written as a bare name, the others as a one-member object:
// ParameterAdded with required true gives "kind": {"ParameterAdded": {"required": true}},
// EndpointRemoved gives "kind": "EndpointRemoved".
void write_kind(json::PrettyWriter& w, const EndpointChangeKind& kind) {
  w.key("kind");
  const std::string_view name = change_kind_name(kind);
  // A variant with fields: {"Name": {fields}}.
  const auto with_fields = [&](auto&& fields) {
    w.begin_object();
    w.key(name);
    w.begin_object();
    fields();
    w.end_object();
    w.end_object();
  };
  // The constexpr branches are picked per alternative at compile time, so a kind with fields that
  // is not listed here falls through to the bare-name form.
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, change::ParameterAdded>) {
          with_fields([&] {
            w.key("required");
            w.boolean(k.required);
          });
        } else if constexpr (std::is_same_v<K, change::ParameterTypeChanged> ||
                             std::is_same_v<K, change::ResponseFieldTypeChanged>) {
          with_fields([&] {
            w.member("from", k.from);
            w.member("to", k.to);
          });
        } else if constexpr (std::is_same_v<K, change::ParameterRequiredChanged>) {
          with_fields([&] {
            w.key("was");
            w.boolean(k.was);
            w.key("now");
            w.boolean(k.now);
          });
        } else if constexpr (std::is_same_v<K, change::ResponseStatusAdded> ||
                             std::is_same_v<K, change::ResponseStatusRemoved>) {
          with_fields([&] { w.member("status", k.status); });
        } else {
          w.string(name);
        }
      },
      kind);
}

}  // namespace

std::string_view change_kind_name(const EndpointChangeKind& kind) { return kKindNames[kind.index()]; }

bool compare_endpoint_diffs(const EndpointDiff& a, const EndpointDiff& b) {
  // The path decides first and only equal paths look at the method, so /a get sorts before /a
  // post, and both before /b delete.
  if (const auto c = a.path <=> b.path; c != 0) return c < 0;
  return a.method < b.method;
}

SchemaDiffResult diff_specs(const ApiSpec& old_spec, const ApiSpec& new_spec) {
  SchemaDiffResult result;
  Collector collect(result);
  // Each old operation is either missing from the new map (removed) or compared with its
  // counterpart; the second loop adds only keys absent from the old map, so no operation is
  // handled twice.
  for (const auto& [key, o] : old_spec.endpoints) {
    auto it = new_spec.endpoints.find(key);
    if (it == new_spec.endpoints.end()) {
      collect.whole_endpoint(o, false);
    } else {
      collect.compare(o, it->second);
    }
  }
  for (const auto& [key, n] : new_spec.endpoints) {
    if (!old_spec.endpoints.contains(key)) collect.whole_endpoint(n, true);
  }
  // Map iteration groups by method, then path, so this re-sort is needed to reach path-then-method
  // order.
  std::stable_sort(result.endpoint_changes.begin(), result.endpoint_changes.end(),
                   compare_endpoint_diffs);
  result.old_spec = summary_of(old_spec);
  result.new_spec = summary_of(new_spec);
  return result;
}

// Member order is fixed: the two summaries, the changes grouped per operation, then the three
// severity counters from the Collector's tally.
void write_schema_diff_result(json::PrettyWriter& w, const SchemaDiffResult& result) {
  w.begin_object();
  records::write_spec_summary(w, "old_spec", result.old_spec);
  records::write_spec_summary(w, "new_spec", result.new_spec);
  w.key("endpoint_changes");
  w.begin_array();
  for (const EndpointDiff& diff : result.endpoint_changes) {
    w.begin_object();
    w.member("path", diff.path);
    w.member("method", diff.method);
    w.key("changes");
    w.begin_array();
    for (const SchemaChange& c : diff.changes) {
      w.begin_object();
      w.member("field_path", c.field_path);
      write_kind(w, c.kind);
      records::write_severity(w, c.severity);
      w.member("description", c.description);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.member_uint("breaking_count", result.breaking_count);
  w.member_uint("warning_count", result.warning_count);
  w.member_uint("info_count", result.info_count);
  w.end_object();
}

// A fresh writer holding just this one value, whose text is then taken out.
std::string write_schema_diff_result(const SchemaDiffResult& result) {
  json::PrettyWriter w;
  write_schema_diff_result(w, result);
  return w.take();
}

// Old is parsed first, so when both texts are bad only the old one's message is returned and the
// new text is never parsed.
std::expected<std::string, std::string> schema_diff(std::string_view old_json,
                                                    std::string_view new_json) {
  auto old_spec = parse_openapi_spec(old_json);
  if (!old_spec) return std::unexpected(std::move(old_spec.error()));
  auto new_spec = parse_openapi_spec(new_json);
  if (!new_spec) return std::unexpected(std::move(new_spec.error()));
  return write_schema_diff_result(diff_specs(*old_spec, *new_spec));
}

}  // namespace nolvex::openapi
