/*
 * Exercises the planner, which joins a schema diff, the new API description and a call-site scan
 * into a MaintenancePlan. plan_changes classifies every call site against every changed operation
 * and keeps operations by severity and evidence. From the kept operations it derives the status,
 * per-file patch targets and verification specs, and the plan must survive a write and parse round
 * trip. diff_needs_scan and clean_plan handle diffs with nothing to act on. resolve_operations
 * adds a repository-root check, and remendo_plan parses the configuration, then the old
 * description, then the new one.
 */
#include "engines/remendo/planner.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "model_fixtures.hpp"

namespace {

using namespace nolvex;
using records::PlanStatus;
using records::Severity;
using records::UnresolvedReason;
namespace change = openapi::change;
using remendo::testing::site;
using remendo::testing::spec_of;

openapi::SchemaChange sc(std::string field_path, openapi::EndpointChangeKind kind, Severity severity,
                         std::string description) {
  return openapi::SchemaChange{std::move(field_path), std::move(kind), severity, std::move(description)};
}

// Counts each severity before moving the changes in, so the totals agree with the list. Any
// severity other than Breaking or Warning counts as info. Both spec summaries carry the title Pay
// and differ only in version.
openapi::SchemaDiffResult diff_of(std::vector<openapi::EndpointDiff> changes) {
  openapi::SchemaDiffResult d;
  d.old_spec = {"Pay", "1", 2};
  d.new_spec = {"Pay", "2", 2};
  for (const auto& e : changes)
    for (const auto& c : e.changes) {
      if (c.severity == Severity::Breaking) ++d.breaking_count;
      else if (c.severity == Severity::Warning) ++d.warning_count;
      else ++d.info_count;
    }
  d.endpoint_changes = std::move(changes);
  return d;
}

using CK = ast::CallsiteKind;

const openapi::EndpointDiff kChargesRemovedParam{
    "/v1/charges",
    "post",
    {sc("parameters.amount", change::ParameterRemoved{}, Severity::Breaking, "Parameter 'amount' was removed")}};
const openapi::EndpointDiff kCustomersAddedParam{
    "/v1/customers",
    "get",
    {sc("parameters.limit", change::ParameterAdded{false}, Severity::Info,
        "Parameter 'limit' was added (required=false)")}};

// The duplicated line-3 call site is counted twice in affected_callsites and in
// total_affected_callsites but yields one patch line. The type reference's line content comes back
// trimmed. The 5 references split into 2 confirmed, 1 false positive (customers.list resolves to
// another operation) and 2 unresolvable (the import and the type). The customers change is Info
// only, so that operation is not listed.
TEST(Planner, AFullPlanListsEveryVerdictOfTheKeptOperations) {
  const auto spec = spec_of({{"post", "/v1/charges"}, {"get", "/v1/customers"}}, "Pay");
  const auto diff = diff_of({kChargesRemovedParam, kCustomersAddedParam});
  ast::CallsiteScan scan;
  scan.callsites = {
      site("src/pay.ts", 1, CK::Import, "stripe", "import Stripe from 'stripe';"),
      site("src/pay.ts", 2, CK::TypeReference, "Stripe", "  const client = new Stripe(key);  "),
      site("src/pay.ts", 3, CK::MethodCall, "charges.create", "await client.charges.create({amount: 1});"),
      site("src/pay.ts", 3, CK::MethodCall, "charges.create", "await client.charges.create({amount: 1});"),
      site("src/pay.ts", 4, CK::MethodCall, "customers.list", "client.customers.list()"),
  };
  const records::MaintenancePlan plan = remendo::plan_changes(diff, spec, scan);

  const records::AffectedCallsite charge{"src/pay.ts", 3, "await client.charges.create({amount: 1});",
                                         "charges.create"};
  records::MaintenancePlan want;
  want.status = PlanStatus::ActionRequired;
  want.api_name = "Pay";
  want.old_version = "1";
  want.new_version = "2";
  want.breaking_changes = 1;
  want.total_affected_files = 1;
  want.total_affected_callsites = 2;
  records::ImpactedEndpoint e;
  e.path = "/v1/charges";
  e.method = "post";
  e.change_summary = {"Parameter 'amount' was removed"};
  e.severity = Severity::Breaking;
  e.affected_callsites = {charge, charge};
  e.confirmed_count = 2;
  e.false_positive_count = 1;
  e.unresolvable_count = 2;
  e.total_sdk_references = 5;
  e.unresolved_callsites = {
      {UnresolvedReason::ImportReference, "src/pay.ts", 1, "import Stripe from 'stripe';", "Pay", std::nullopt,
       "Import statement only; cannot determine executed HTTP operation without callsite tracing.",
       "Uncertainty threshold exceeded (ImportReference). Automated modification prohibited by safety policy."},
      {UnresolvedReason::TypeReference, "src/pay.ts", 2, "const client = new Stripe(key);", "Pay", std::nullopt,
       "Type reference or interface declaration; does not execute an HTTP operation at runtime.",
       "Uncertainty threshold exceeded (TypeReference). Automated modification prohibited by safety policy."},
  };
  e.provably_unaffected_callsites = {{"src/pay.ts", 4, "client.customers.list()", "customers.list"}};
  want.impacted_endpoints = {e};
  want.patch_targets = {{"src/pay.ts", {3}, "POST /v1/charges has breaking changes", "Parameter 'amount' was removed"}};
  want.verification_specs = {{"/v1/charges", "post", {"parameters.amount"}}};
  EXPECT_EQ(plan, want);

  // Writing and re-parsing must give back an equal plan, so every field set above survives
  // serialization.
  const auto back = records::parse_maintenance_plan(records::write_maintenance_plan(plan));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, plan);
}

// A Breaking operation is kept even with no call sites, a Warning one only when some call site is
// affected, and an Info one never. The status is ActionRequired only when a kept operation has an
// affected call site. Unresolved or unaffected sites leave NoImpact.
TEST(Planner, WhichOperationsAreKept) {
  const auto spec = spec_of({{"post", "/v1/charges"}, {"get", "/v1/customers"}, {"post", "/v1/refunds"}});
  const openapi::EndpointDiff warning_charges{
      "/v1/charges", "post",
      {sc("response.fee", change::ResponseFieldRemoved{}, Severity::Warning, "Response field 'fee' was removed")}};
  const openapi::EndpointDiff info_charges{
      "/v1/charges", "post",
      {sc("response.fee", change::ResponseFieldAdded{}, Severity::Info, "Response field 'fee' was added")}};
  const openapi::EndpointDiff removed_refunds{
      "/v1/refunds", "post", {sc("", change::EndpointRemoved{}, Severity::Breaking, "POST /v1/refunds was removed")}};
  const ast::Callsite charge = site("a.js", 1, CK::MethodCall, "charges.create", "charges.create(x)");
  const ast::Callsite import = site("a.js", 2, CK::Import, "stripe", "import 'stripe'");

  struct Case {
    const char* what;
    std::vector<openapi::EndpointDiff> diff;
    std::vector<ast::Callsite> sites;
    std::vector<std::string> kept;  // "method path"
    PlanStatus status;
  };
  const std::vector<Case> cases = {
      {"warning with an affected call site", {warning_charges}, {charge}, {"post /v1/charges"},
       PlanStatus::ActionRequired},
      {"warning with only an unresolved call site", {warning_charges}, {import}, {}, PlanStatus::NoImpact},
      {"breaking without call sites", {removed_refunds}, {}, {"post /v1/refunds"}, PlanStatus::NoImpact},
      {"breaking, unaffected call site", {removed_refunds}, {charge, import}, {"post /v1/refunds"},
       PlanStatus::NoImpact},
      // Info-only changes break nothing, even beside a Breaking one elsewhere.
      {"info with an affected call site", {info_charges, removed_refunds}, {charge}, {"post /v1/refunds"},
       PlanStatus::NoImpact},
  };
  for (const Case& c : cases) {
    ast::CallsiteScan scan;
    scan.callsites = c.sites;
    const auto plan = remendo::plan_changes(diff_of(c.diff), spec, scan);
    std::vector<std::string> kept;
    for (const auto& e : plan.impacted_endpoints) {
      kept.push_back(e.method + " " + e.path);
      // For every kept operation, the three verdict counts must add up to total_sdk_references.
      EXPECT_EQ(e.confirmed_count + e.false_positive_count + e.unresolvable_count, e.total_sdk_references) << c.what;
    }
    EXPECT_EQ(kept, c.kept) << c.what;
    EXPECT_EQ(plan.status, c.status) << c.what;
    // In these cases only removed-field or removed-endpoint descriptions can reach a patch target,
    // so an added text here would mean an Info change slipped through.
    for (const auto& t : plan.patch_targets) EXPECT_NE(t.upstream_change.find("removed"), std::string::npos) << c.what;
  }
}

TEST(Planner, PatchTargetsFollowFirstAppearanceWithSortedUniqueLines) {
  const auto spec = spec_of({{"post", "/v1/charges"}, {"post", "/v1/customers"}});
  const openapi::EndpointDiff customers{
      "/v1/customers",
      "post",
      {sc("parameters.email", change::ParameterRemoved{}, Severity::Breaking, "Parameter 'email' was removed"),
       sc("response.id", change::ResponseFieldTypeChanged{"string", "integer"}, Severity::Breaking,
          "Response field 'id' type changed from 'string' to 'integer'"),
       sc("parameters.email", change::ParameterRequiredChanged{false, true}, Severity::Breaking,
          "Parameter 'email' required changed from false to true")}};
  ast::CallsiteScan scan;
  scan.callsites = {
      site("z.ts", 9, CK::MethodCall, "customers.create", "customers.create()"),
      site("a.ts", 5, CK::MethodCall, "customers.create", "customers.create()"),
      site("z.ts", 2, CK::MethodCall, "customers.create", "customers.create()"),
      site("z.ts", 9, CK::UrlReference, "https://h", "'https://h/v1/customers'"),
      site("a.ts", 1, CK::MethodCall, "charges.create", "charges.create()"),
  };
  const auto plan = remendo::plan_changes(diff_of({kChargesRemovedParam, customers}), spec, scan);
  const std::string both =
      "Parameter 'email' was removed; Response field 'id' type changed from 'string' to 'integer'; "
      "Parameter 'email' required changed from false to true";
  const std::vector<records::PatchTarget> want = {
      {"a.ts", {1}, "POST /v1/charges has breaking changes", "Parameter 'amount' was removed"},
      {"z.ts", {2, 9}, "POST /v1/customers has breaking changes", both},
      {"a.ts", {5}, "POST /v1/customers has breaking changes", both},
  };
  EXPECT_EQ(plan.patch_targets, want);
  const std::vector<records::VerificationSpec> specs = {
      {"/v1/charges", "post", {"parameters.amount"}},
      {"/v1/customers", "post", {"parameters.email", "response.id"}},
  };
  EXPECT_EQ(plan.verification_specs, specs);
  EXPECT_EQ(plan.total_affected_callsites, 5u);
  EXPECT_EQ(plan.total_affected_files, 2u);
}

// ParameterAdded and ResponseStatusRemoved contribute no verification field, so no spec is
// written. The operation still gets a patch target, whose text joins the Breaking and the Warning
// descriptions.
TEST(Planner, OperationsWithoutVerifiableChangesGetNoSpec) {
  const auto spec = spec_of({{"post", "/v1/charges"}});
  const openapi::EndpointDiff charges{
      "/v1/charges",
      "post",
      {sc("parameters.a", change::ParameterAdded{true}, Severity::Breaking, "Parameter 'a' was added (required=true)"),
       sc("responses.201", change::ResponseStatusRemoved{"201"}, Severity::Warning,
          "Response status '201' was removed")}};
  ast::CallsiteScan scan;
  scan.callsites = {site("a.ts", 1, CK::MethodCall, "charges.create", "charges.create()")};
  const auto plan = remendo::plan_changes(diff_of({charges}), spec, scan);
  EXPECT_TRUE(plan.verification_specs.empty());
  ASSERT_EQ(plan.patch_targets.size(), 1u);
  EXPECT_EQ(plan.patch_targets[0].upstream_change,
            "Parameter 'a' was added (required=true); Response status '201' was removed");
}

// diff_needs_scan goes by the tallies rather than the change list: raising warning_count alone
// flips the answer. A clean plan copies only the name and both versions, and every count and list
// stays empty.
TEST(Planner, CleanPlanCarriesOnlyNamesAndVersions) {
  auto diff = diff_of({kCustomersAddedParam});
  EXPECT_FALSE(remendo::diff_needs_scan(diff));
  diff.warning_count = 1;
  EXPECT_TRUE(remendo::diff_needs_scan(diff));
  records::MaintenancePlan want;
  want.status = PlanStatus::Clean;
  want.api_name = "Pay";
  want.old_version = "1";
  want.new_version = "2";
  EXPECT_EQ(remendo::clean_plan(diff), want);
}

// kOld has one operation. kRemoved drops it, which needs a scan, while kAdded only adds one, which
// the next test expects to give a Clean plan.
constexpr std::string_view kOld = R"({"info":{"title":"Pay","version":"1"},"paths":{"/v1/charges":{"post":{}}}})";
constexpr std::string_view kRemoved = R"({"info":{"title":"Pay","version":"2"},"paths":{}})";
constexpr std::string_view kAdded =
    R"({"info":{"title":"Pay","version":"2"},"paths":{"/v1/charges":{"post":{}},"/v1/x":{"get":{}}}})";

// A clean diff returns before the root is looked at, so a missing directory causes no error there.
// Otherwise a root that is not a directory fails with the root quoted, quotes and backslashes
// escaped and any NUL kept. An empty directory gives NoImpact with the removed operation still
// listed.
TEST(Planner, TheRootIsLookedAtOnlyWhenTheDiffNeedsAScan) {
  using namespace std::string_view_literals;
  const auto config = records::default_scan_config();
  const auto clean = remendo::resolve_operations(kOld, kAdded, "/no/such/dir", config);
  ASSERT_TRUE(clean.has_value()) << clean.error();
  EXPECT_EQ(clean->status, PlanStatus::Clean);
  EXPECT_EQ(clean->new_version, "2");

  struct Case {
    std::string_view root, message;
  };
  const std::vector<Case> cases = {
      {"/no/such/dir", "Repository root \"/no/such/dir\" is not a directory"},
      {"", "Repository root \"\" is not a directory"},
      {"/tmp\0x"sv, "Repository root \"/tmp\0x\" is not a directory"sv},  // no cut at the NUL
      {"a\"b\\c", "Repository root \"a\\\"b\\\\c\" is not a directory"},
  };
  for (const Case& c : cases) {
    const auto plan = remendo::resolve_operations(kOld, kRemoved, c.root, config);
    ASSERT_FALSE(plan.has_value()) << c.root;
    EXPECT_EQ(plan.error(), c.message);
  }
  // mkdtemp replaces the XXXXXX suffix in place. rmdir runs before the assertions, so the
  // directory is removed even when one of them fails.
  char empty_dir[] = "/tmp/nolvex-plan-test-XXXXXX";
  ASSERT_NE(mkdtemp(empty_dir), nullptr);
  const auto none = remendo::resolve_operations(kOld, kRemoved, empty_dir, records::default_scan_config());
  rmdir(empty_dir);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->status, PlanStatus::NoImpact);
  ASSERT_EQ(none->impacted_endpoints.size(), 1u);
}

// The configuration is parsed first: "{ }" fails on the missing sdk_names field even though both
// descriptions are broken too. "{}" and "" are accepted, which lets the old and then the new
// description fail in turn, each with parse_openapi_spec's exact message.
TEST(Planner, TheConfigurationIsReadBeforeEitherDescription) {
  const auto broken_config = remendo::remendo_plan("x", "y", "/", "{ }");
  ASSERT_FALSE(broken_config.has_value());
  EXPECT_EQ(broken_config.error(), "missing field `sdk_names` at line 1 column 3");
  const auto broken_old = remendo::remendo_plan("x", "y", "/", "{}");
  ASSERT_FALSE(broken_old.has_value());
  EXPECT_TRUE(broken_old.error().starts_with("JSON parse error: ")) << broken_old.error();
  EXPECT_EQ(broken_old.error(), openapi::parse_openapi_spec("x").error());
  const auto broken_new = remendo::remendo_plan(kOld, "[", "/", "");
  ASSERT_FALSE(broken_new.has_value());
  EXPECT_EQ(broken_new.error(), openapi::parse_openapi_spec("[").error());
}

}  // namespace
