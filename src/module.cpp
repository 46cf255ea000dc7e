// The module nolvex._core: its initialisation, its table of fourteen functions
// and one entry per function. Each entry binds and extracts its arguments,
// prepares what the core needs, calls the core and converts the result; the
// guard keeps every C++ exception on this side of the boundary.
#include "binding/frame.hpp"
#include "engines/ast/callsite.hpp"
#include "engines/compression/router.hpp"
#include "engines/contracts/synthesize.hpp"
#include "engines/graph/audit.hpp"
#include "engines/graph/dependency_graph.hpp"
#include "engines/inventory/inventory.hpp"
#include "engines/openapi/openapi.hpp"
#include "engines/remendo/planner.hpp"
#include "engines/reports/markdown_report.hpp"
#include "engines/reports/trust_report.hpp"
#include "engines/sandbox/sandbox.hpp"
#include "engines/workflow/workflow.hpp"
#include "records/plan.hpp"
#include "records/scan_config.hpp"
#include "records/verification_spec.hpp"
#include "records/workflow.hpp"

namespace {

using nolvex::binding::ArgSpec;
using nolvex::binding::BoundArgs;
using nolvex::binding::extract_bool;
using nolvex::binding::extract_text;
using nolvex::binding::extract_text_or;
using nolvex::binding::guarded;
using nolvex::binding::not_available;
using nolvex::binding::value_error;

using Impl = PyObject* (*)(const BoundArgs&);

// The source-tree scan that the inventory and the graph run.
const nolvex::inventory::CallsiteLocator& source_locator() {
  // A function-local static, so the pointer to the call-site scan is set on the first call and the
  // returned reference stays valid for the rest of the program; the inventory and both graph
  // entries share it.
  static const nolvex::inventory::CallsiteLocator locate = &nolvex::ast::locate_callsites;
  return locate;
}

// One C entry per table row. The argument spec and the body are template arguments, so each row
// gets its own function with nothing looked up at run time. The entry binds positional and keyword
// arguments by Spec, then hands them to Body, and both steps run inside the guard.
template <const ArgSpec& Spec, Impl Body>
PyObject* entry(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  // Capturing by reference is enough because the guard runs the lambda before `entry` returns.
  return guarded([&]() -> PyObject* {
    BoundArgs bound;
    // A failed bind returns null at once, so Body only ever sees a fully bound set.
    if (!nolvex::binding::bind_arguments(Spec, args, kwargs, bound)) return nullptr;
    return Body(bound);
  });
}

// Extracts every parameter in order as text; the first failure stops.
template <std::size_t N>
bool extract_texts(const ArgSpec& spec, const BoundArgs& bound, std::string (&out)[N]) {
  // `i` walks `bound` and `out` in step with the spec's parameter order, so out[0] is the first
  // parameter's text.
  std::size_t i = 0;
  for (const char* name : spec.params) {
    // The parameter's name goes to the extractor for its error text. A failure leaves the earlier
    // slots filled, but every caller returns null and drops them.
    auto text = extract_text(bound[i], name);
    if (!text) return false;
    out[i++] = std::move(*text);
  }
  return true;
}

// The same without copies, for texts of megabytes: each view is the str
// object's own UTF-8 form, which the bound argument keeps for the whole call.
template <std::size_t N>
bool extract_text_views(const ArgSpec& spec, const BoundArgs& bound, std::string_view (&out)[N]) {
  // Same walk as extract_texts; only a pointer and a length are stored per slot.
  std::size_t i = 0;
  for (const char* name : spec.params) {
    auto text = nolvex::binding::extract_text_view(bound[i], name);
    if (!text) return false;
    // Copying the view copies no text; it points into the str object held by the bound argument.
    out[i++] = *text;
  }
  return true;
}

// ---- sandbox_apply(worktree_path, block_network)
constexpr ArgSpec kSandboxApply{"sandbox_apply", {"worktree_path", "block_network"}, 2};
// The path is checked before the flag, so when both are wrong the path is the one reported. A
// failed apply becomes a Python error carrying its message; success returns True.
PyObject* sandbox_apply_impl(const BoundArgs& a) {
  auto path = extract_text(a[0], "worktree_path");
  if (!path) return nullptr;
  auto block = extract_bool(a[1], "block_network");
  if (!block) return nullptr;
  auto applied = nolvex::sandbox::apply(*path, *block);
  if (!applied) return value_error(applied.error());
  return nolvex::binding::true_object();
}

// ---- sandbox_check_supported()
PyObject* sandbox_check_supported_entry(PyObject* /*self*/, PyObject* /*unused*/) {
  // A no-argument row needs no binding; the support report is turned into a dict inside the guard.
  return guarded([]() -> PyObject* {
    return nolvex::binding::to_dict(nolvex::sandbox::check_supported());
  });
}

// ---- route_and_compress(content)
constexpr ArgSpec kRouteAndCompress{"route_and_compress", {"content"}, 1};
// An empty optional from the router means the content is unchanged; only a changed text is copied
// into a new str.
PyObject* route_and_compress_impl(const BoundArgs& a) {
  PyObject* obj = a[0];
  // Read in place: the argument holds the text for the whole call.
  auto content = nolvex::binding::extract_text_view(obj, "content");
  if (!content) return nullptr;
  // Holds text only when routing changed the content.
  std::optional<std::string> result = nolvex::compression::route_content_changed(*content);
  if (result) return nolvex::binding::to_str(*result);
  // An exact str is returned as the same object, sparing a copy of a possibly large text. A str
  // subclass instead gets a new plain str with the same text, built from the view.
  if (PyUnicode_CheckExact(obj)) {
    // The reference must be raised because the function returns a new reference while the caller
    // still owns its own.
    Py_INCREF(obj);  // unchanged: hand the caller's own object back
    return obj;
  }
  return nolvex::binding::to_str(*content);
}

// ---- schema_diff(old_json, new_json)
constexpr ArgSpec kSchemaDiff{"schema_diff", {"old_json", "new_json"}, 2};
// The old text is extracted before the new one, so the first bad argument is the one named. Diff
// errors become a Python error; a result becomes a str.
PyObject* schema_diff_impl(const BoundArgs& a) {
  // Read in place: both arguments hold their texts for the whole call.
  auto old_json = nolvex::binding::extract_text_view(a[0], "old_json");
  if (!old_json) return nullptr;
  auto new_json = nolvex::binding::extract_text_view(a[1], "new_json");
  if (!new_json) return nullptr;
  auto result = nolvex::openapi::schema_diff(*old_json, *new_json);
  if (!result) return value_error(result.error());
  return nolvex::binding::result_to_str(*result);
}

// ---- ast_locate_callsites(root_dir, config_json)
constexpr ArgSpec kAstLocateCallsites{"ast_locate_callsites", {"root_dir", "config_json"}, 2};
PyObject* ast_locate_callsites_impl(const BoundArgs& a) {
  // Owned copies of root_dir and config_json, in spec order.
  std::string t[2];
  if (!extract_texts(kAstLocateCallsites, a, t)) return nullptr;
  // The configuration is parsed before any scanning, so a bad config_json fails without touching
  // the tree.
  auto config = nolvex::records::scan_config_argument(t[1]);
  if (!config) return value_error(config.error());
  // The records go before the interpreter's copy of their text is made.
  const std::string text = nolvex::ast::write_callsite_scan(nolvex::ast::locate_callsites(t[0], *config));
  return nolvex::binding::result_to_str(text);
}

// ---- remendo_plan(old_json, new_json, repo_root, config_json)
constexpr ArgSpec kRemendoPlan{
    "remendo_plan", {"old_json", "new_json", "repo_root", "config_json"}, 4};
PyObject* remendo_plan_impl(const BoundArgs& a) {
  // Four views for old_json, new_json, repo_root and config_json; they stay valid because the
  // bound arguments live for the whole call.
  std::string_view t[4];
  if (!extract_text_views(kRemendoPlan, a, t)) return nullptr;
  auto plan = nolvex::remendo::remendo_plan(t[0], t[1], t[2], t[3]);
  if (!plan) return value_error(plan.error());
  return nolvex::binding::result_to_str(*plan);
}

// ---- synthesize_contracts(api_name, old_ver, new_ver, specs_json, lang)
constexpr ArgSpec kSynthesizeContracts{
    "synthesize_contracts", {"api_name", "old_ver", "new_ver", "specs_json", "lang"}, 5};
// Five views in spec order: api_name, old_ver, new_ver, specs_json, lang.
PyObject* synthesize_contracts_impl(const BoundArgs& a) {
  std::string_view t[5];
  if (!extract_text_views(kSynthesizeContracts, a, t)) return nullptr;
  auto source = nolvex::contracts::synthesize_contracts(t[0], t[1], t[2], t[3], t[4]);
  if (!source) return value_error(source.error());
  return nolvex::binding::result_to_str(*source);
}

// ---- render_report_markdown(plan_json)
constexpr ArgSpec kRenderReportMarkdown{"render_report_markdown", {"plan_json"}, 1};
// plan_json is copied into an owned string before the report is rendered.
PyObject* render_report_markdown_impl(const BoundArgs& a) {
  std::string t[1];
  if (!extract_texts(kRenderReportMarkdown, a, t)) return nullptr;
  auto report = nolvex::reports::render_report_markdown(t[0]);
  if (!report) return value_error(report.error());
  return nolvex::binding::result_to_str(*report);
}

// ---- workflow_validate(workflow_json)
constexpr ArgSpec kWorkflowValidate{"workflow_validate", {"workflow_json"}, 1};
// Only a parse failure raises. A workflow that parses yields the validator's findings as a list,
// even when those findings report problems.
PyObject* workflow_validate_impl(const BoundArgs& a) {
  std::string t[1];
  if (!extract_texts(kWorkflowValidate, a, t)) return nullptr;
  auto def = nolvex::records::parse_workflow_def(t[0]);
  if (!def) return value_error(def.error());
  return nolvex::binding::to_list(nolvex::workflow::validate(*def));
}

// ---- workflow_execution_order(workflow_json)
constexpr ArgSpec kWorkflowExecutionOrder{"workflow_execution_order", {"workflow_json"}, 1};
// There are two failure points, the parse and the ordering, and each becomes a Python error with
// its own message.
PyObject* workflow_execution_order_impl(const BoundArgs& a) {
  std::string t[1];
  if (!extract_texts(kWorkflowExecutionOrder, a, t)) return nullptr;
  auto def = nolvex::records::parse_workflow_def(t[0]);
  if (!def) return value_error(def.error());
  auto order = nolvex::workflow::execution_order(*def);
  if (!order) return value_error(order.error());
  return nolvex::binding::to_list(*order);
}

// ---- inventory_scan(repo_root)
constexpr ArgSpec kInventoryScan{"inventory_scan", {"repo_root"}, 1};
// The inventory call has no error branch; its result goes straight to a str and the shared locator
// does the scanning.
PyObject* inventory_scan_impl(const BoundArgs& a) {
  std::string t[1];
  if (!extract_texts(kInventoryScan, a, t)) return nullptr;
  return nolvex::binding::result_to_str(nolvex::inventory::inventory_scan(t[0], source_locator()));
}

// ---- trust_report_render(plan_json)
constexpr ArgSpec kTrustReportRender{"trust_report_render", {"plan_json"}, 1};
// Same shape as render_report_markdown: parse errors raise, and a rendered report becomes a str.
PyObject* trust_report_render_impl(const BoundArgs& a) {
  std::string t[1];
  if (!extract_texts(kTrustReportRender, a, t)) return nullptr;
  auto report = nolvex::reports::trust_report_render(t[0]);
  if (!report) return value_error(report.error());
  return nolvex::binding::result_to_str(*report);
}

// ---- dependency_graph_build(repo_root=".")
constexpr ArgSpec kDependencyGraphBuild{"dependency_graph_build", {"repo_root"}, 0};
// The spec requires none of its one parameter, so repo_root may be left out; "." is then the
// fallback given to extract_text_or, matching the documented default.
PyObject* dependency_graph_build_impl(const BoundArgs& a) {
  auto root = extract_text_or(a[0], "repo_root", ".");
  if (!root) return nullptr;
  return nolvex::binding::result_to_str(nolvex::graph::dependency_graph_build(*root, source_locator()));
}

// ---- dependency_graph_audit(repo_root=".")
constexpr ArgSpec kDependencyGraphAudit{"dependency_graph_audit", {"repo_root"}, 0};
// Same argument handling as dependency_graph_build; only the graph call differs.
PyObject* dependency_graph_audit_impl(const BoundArgs& a) {
  auto root = extract_text_or(a[0], "repo_root", ".");
  if (!root) return nullptr;
  return nolvex::binding::result_to_str(nolvex::graph::dependency_graph_audit(*root, source_locator()));
}

// Routing the cast through void(*)(void) avoids the compiler's warning about casting between
// unlike function types. The three-argument entry is still what runs, because the row's flags make
// the interpreter call it with a keywords argument.
#define NOLVEX_KW_ENTRY(spec, impl) \
  reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(&entry<spec, impl>))
// These flags make the interpreter pass an argument tuple and a keywords dict (possibly null),
// matching `entry`. Each row's doc opens with a signature, a "--" line and a blank line, the form
// CPython reads as the function's text signature.
constexpr int kKwFlags = METH_VARARGS | METH_KEYWORDS;

// The module's function table, in the order of `__all__`. The rows must outlive
// the function objects that point at them; the last row ends the table.
PyMethodDef kFunctions[] = {
    {"sandbox_apply", NOLVEX_KW_ENTRY(kSandboxApply, sandbox_apply_impl), kKwFlags,
     "sandbox_apply(worktree_path, block_network)\n--\n\n"},
    {"sandbox_check_supported", &sandbox_check_supported_entry, METH_NOARGS,
     "sandbox_check_supported()\n--\n\n"},
    {"route_and_compress", NOLVEX_KW_ENTRY(kRouteAndCompress, route_and_compress_impl), kKwFlags,
     "route_and_compress(content)\n--\n\n"},
    {"schema_diff", NOLVEX_KW_ENTRY(kSchemaDiff, schema_diff_impl), kKwFlags,
     "schema_diff(old_json, new_json)\n--\n\n"},
    {"ast_locate_callsites", NOLVEX_KW_ENTRY(kAstLocateCallsites, ast_locate_callsites_impl),
     kKwFlags, "ast_locate_callsites(root_dir, config_json)\n--\n\n"},
    {"remendo_plan", NOLVEX_KW_ENTRY(kRemendoPlan, remendo_plan_impl), kKwFlags,
     "remendo_plan(old_json, new_json, repo_root, config_json)\n--\n\n"},
    {"synthesize_contracts", NOLVEX_KW_ENTRY(kSynthesizeContracts, synthesize_contracts_impl),
     kKwFlags, "synthesize_contracts(api_name, old_ver, new_ver, specs_json, lang)\n--\n\n"},
    {"render_report_markdown",
     NOLVEX_KW_ENTRY(kRenderReportMarkdown, render_report_markdown_impl), kKwFlags,
     "render_report_markdown(plan_json)\n--\n\n"},
    {"workflow_validate", NOLVEX_KW_ENTRY(kWorkflowValidate, workflow_validate_impl), kKwFlags,
     "workflow_validate(workflow_json)\n--\n\n"},
    {"workflow_execution_order",
     NOLVEX_KW_ENTRY(kWorkflowExecutionOrder, workflow_execution_order_impl), kKwFlags,
     "workflow_execution_order(workflow_json)\n--\n\n"},
    {"inventory_scan", NOLVEX_KW_ENTRY(kInventoryScan, inventory_scan_impl), kKwFlags,
     "inventory_scan(repo_root)\n--\n\n"},
    {"trust_report_render", NOLVEX_KW_ENTRY(kTrustReportRender, trust_report_render_impl),
     kKwFlags, "trust_report_render(plan_json)\n--\n\n"},
    {"dependency_graph_build",
     NOLVEX_KW_ENTRY(kDependencyGraphBuild, dependency_graph_build_impl), kKwFlags,
     "dependency_graph_build(repo_root=\".\")\n--\n\n"},
    {"dependency_graph_audit",
     NOLVEX_KW_ENTRY(kDependencyGraphAudit, dependency_graph_audit_impl), kKwFlags,
     "dependency_graph_audit(repo_root=\".\")\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The interpreter adds the table's functions before this slot runs; `__all__`
// names them once, in the table's order.
int add_all(PyObject* module) {
  // `__all__` is built from the table itself, so a new row is exported without a separate list.
  PyObject* all = PyList_New(0);
  if (all == nullptr) return -1;
  // The loop stops at the sentinel row whose name is null.
  for (const PyMethodDef* def = kFunctions; def->ml_name != nullptr; ++def) {
    PyObject* name = PyUnicode_FromString(def->ml_name);
    const bool ok = name != nullptr && PyList_Append(all, name) == 0;
    // The list keeps its own reference, so ours is dropped whether or not the append worked; the X
    // form also allows a failed (null) name.
    Py_XDECREF(name);
    if (!ok) {
      Py_DECREF(all);
      return -1;
    }
  }
  // The module takes its own reference to the list. Ours is released either way, and 0 or -1
  // passes straight through as the slot result.
  const int status = PyObject_SetAttrString(module, "__all__", all);
  Py_DECREF(all);
  return status;
}

// Exec slots return 0 or -1, but the guard works on object results, so success is signalled by a
// new reference to None and then dropped. A failure inside add_all and a caught exception both
// arrive here as null.
int module_exec(PyObject* module) {
  PyObject* result = guarded([&]() -> PyObject* {
    if (add_all(module) < 0) return nullptr;
    Py_INCREF(Py_None);
    return Py_None;
  });
  if (result == nullptr) return -1;
  Py_DECREF(result);
  return 0;
}

// The exec slot is the module's only slot; the zero row ends the array.
PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&module_exec)},
    {0, nullptr},
};

// Name "_core", an empty doc string and a state size of 0, so the module keeps no per-module state
// and its traverse, clear and free hooks are null. The function table is added before the exec
// slot runs.
PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "_core",
    "",
    0,
    kFunctions,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// The symbol name must be PyInit_ followed by the module name for the import system to find it.
// extern "C" stops name mangling and default visibility keeps it exported. PyModuleDef_Init
// returns the definition, and the interpreter then creates the module and runs the slots.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__core(void) {
  return PyModuleDef_Init(&kModule);
}
