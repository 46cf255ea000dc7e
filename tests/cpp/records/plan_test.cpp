/*
 * Tests for the maintenance plan record: writing a plan as pretty-printed JSON text, parsing it
 * back, the exact layout the writer produces, and the rules the parser applies to nested records.
 * full_plan builds a plan that fills every field with hard values, and each test starts from it or
 * from a default plan. Parser failures are compared by message text, cut before the position
 * suffix that starts with " at line". The last test checks the enum name helpers and the member
 * writers, which emit one key into an object already opened on a PrettyWriter.
 */
#include "records/plan.hpp"

#include <gtest/gtest.h>

#include <string>

#include "records/spec_summary.hpp"

namespace {

using namespace nolvex::records;

// Builds a plan where every list is non-empty and the fields hold values that are hard to write:
// quotes, a newline, a tab, a control byte, non-ASCII UTF-8 bytes and the largest u64.
MaintenancePlan full_plan() {
  MaintenancePlan plan;
  plan.status = PlanStatus::ActionRequired;
  plan.api_name = "Pay \"API\"\n";
  plan.old_version = "1.0";
  plan.new_version = "2.0\xC3\xA9";
  // The u64 maximum, 18446744073709551615, only compares equal after the round trip if the number
  // stays exact from writer to parser.
  plan.breaking_changes = 18446744073709551615ULL;
  plan.total_affected_files = 2;
  plan.total_affected_callsites = 3;
  // One endpoint per severity, so each severity name is written and read back.
  const Severity severities[] = {Severity::Info, Severity::Warning, Severity::Breaking};
  for (Severity s : severities) {
    ImpactedEndpoint e;
    e.path = "/v1/items/{id}";
    e.method = "get";
    e.change_summary = {"field removed", "type\tchanged"};
    e.severity = s;
    e.affected_callsites = {{"src/a.ts", 12, "  client.items.get(id)\x01", "items.get"}};
    e.confirmed_count = 1;
    e.false_positive_count = 1;
    e.unresolvable_count = 13;
    e.total_sdk_references = 40;
    // Casting each index from 0 to size-1 gives one callsite per listed reason, with line_number
    // set to that index, so every reason name takes part in the round trip.
    for (std::size_t r = 0; r < Enum<UnresolvedReason>::names.size(); ++r) {
      UnresolvedCallsite u;
      u.reason = static_cast<UnresolvedReason>(r);
      u.file_path = "src/b.py";
      u.line_number = r;
      u.source_text = "x";
      u.provider = "Pay";
      // Even indices set inferred_operation and odd ones leave it unset, so both the string form
      // and the null form are checked.
      if (r % 2 == 0) u.inferred_operation = "getItem";
      u.confidence_evidence = "because";
      u.why_autofix_disabled = "policy";
      e.unresolved_callsites.push_back(u);
    }
    // The empty line_content checks that an empty string survives the round trip.
    e.provably_unaffected_callsites = {{"src/c.go", 7, "", "items"}};
    plan.impacted_endpoints.push_back(e);
  }
  // The second target has no line numbers, so an empty u64 list is covered alongside a two-element
  // one.
  plan.patch_targets = {{"src/a.ts", {3, 12}, "GET /v1/items/{id} has breaking changes", "x; y"},
                        {"src/d.rs", {}, "r", "u"}};
  plan.verification_specs = {{"/v1/items/{id}", "get", {"response.id", "param:id"}}, {"/x", "post", {}}};
  return plan;
}

// Round-trips full_plan under each status. The text must also end at the closing brace with no
// trailing newline, and no line may end in a space.
TEST(PlanRecord, WrittenPlanReadsBackEqual) {
  for (PlanStatus status : {PlanStatus::Clean, PlanStatus::NoImpact, PlanStatus::ActionRequired}) {
    MaintenancePlan plan = full_plan();
    plan.status = status;
    const std::string text = write_maintenance_plan(plan);
    const auto back = parse_maintenance_plan(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, plan);
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(text.find(" \n"), std::string::npos);
  }
}

// A default plan has status Clean and zero counts. Empty lists print as [] on the key's own line,
// members use a two-space indent, and keys follow field order.
TEST(PlanRecord, CleanPlanLayout) {
  MaintenancePlan plan;
  plan.api_name = "A";
  plan.old_version = "1";
  plan.new_version = "2";
  EXPECT_EQ(write_maintenance_plan(plan),
            "{\n"
            "  \"status\": \"Clean\",\n"
            "  \"api_name\": \"A\",\n"
            "  \"old_version\": \"1\",\n"
            "  \"new_version\": \"2\",\n"
            "  \"breaking_changes\": 0,\n"
            "  \"total_affected_files\": 0,\n"
            "  \"total_affected_callsites\": 0,\n"
            "  \"impacted_endpoints\": [],\n"
            "  \"patch_targets\": [],\n"
            "  \"verification_specs\": []\n"
            "}");
}

// An unset inferred_operation is written as null rather than left out. Objects inside a list
// indent two more spaces per level.
TEST(PlanRecord, EndpointLayoutWithNullOperation) {
  ImpactedEndpoint e;
  e.path = "/p";
  e.method = "get";
  e.severity = Severity::Breaking;
  UnresolvedCallsite u;
  u.reason = UnresolvedReason::MissingSpecMapping;
  e.unresolved_callsites.push_back(u);
  EXPECT_EQ(write_text(e),
            "{\n"
            "  \"path\": \"/p\",\n"
            "  \"method\": \"get\",\n"
            "  \"change_summary\": [],\n"
            "  \"severity\": \"Breaking\",\n"
            "  \"affected_callsites\": [],\n"
            "  \"confirmed_count\": 0,\n"
            "  \"false_positive_count\": 0,\n"
            "  \"unresolvable_count\": 0,\n"
            "  \"total_sdk_references\": 0,\n"
            "  \"unresolved_callsites\": [\n"
            "    {\n"
            "      \"reason\": \"MissingSpecMapping\",\n"
            "      \"file_path\": \"\",\n"
            "      \"line_number\": 0,\n"
            "      \"source_text\": \"\",\n"
            "      \"provider\": \"\",\n"
            "      \"inferred_operation\": null,\n"
            "      \"confidence_evidence\": \"\",\n"
            "      \"why_autofix_disabled\": \"\"\n"
            "    }\n"
            "  ],\n"
            "  \"provably_unaffected_callsites\": []\n"
            "}");
}

// The parser also accepts the array form, where a record is a JSON array of its fields in order.
// The plan here has 10 elements, while the endpoint has only 9, so its last two lists default to
// empty.
TEST(PlanRecord, ArrayFormExtraKeysAndDeepValues) {
  const std::string array_form =
      R"(["NoImpact","A","1","2",1,0,0,)"
      R"([["/p","get",["c"],"Warning",[["f",1,"l","m"]],1,0,0,2]],)"
      R"([["f",[1,2],"r","u"]],[["/p","get",[]]]])";
  const auto plan = parse_maintenance_plan(array_form);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->status, PlanStatus::NoImpact);
  ASSERT_EQ(plan->impacted_endpoints.size(), 1u);
  EXPECT_TRUE(plan->impacted_endpoints[0].unresolved_callsites.empty());
  EXPECT_EQ(plan->impacted_endpoints[0].affected_callsites[0], (AffectedCallsite{"f", 1, "l", "m"}));
  EXPECT_EQ(plan->patch_targets[0].line_numbers, (std::vector<std::uint64_t>{1, 2}));

  // The written text with an extra key holding a value 10,000 levels deep.
  const MaintenancePlan full = full_plan();
  std::string text = write_maintenance_plan(full);
  // Nesting 10,000 levels deep checks that an unknown key is skipped however deep its value goes.
  // Inserting it right after the opening brace places it before every known key.
  const std::string deep = std::string(10000, '[') + "{\"a\":null}" + std::string(10000, ']');
  text.insert(1, "\"extra\":" + deep + ",");
  const auto back = parse_maintenance_plan(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, full);
}

TEST(PlanRecord, SubRecordRules) {
  // Object form with impacted_endpoints last, so each case only supplies the endpoint list and the
  // closing brackets.
  const std::string head = R"({"status":"Clean","api_name":"A","old_version":"1","new_version":"2",)"
                           R"("breaking_changes":0,"total_affected_files":0,"total_affected_callsites":0,)"
                           R"("patch_targets":[],"verification_specs":[],"impacted_endpoints":[)";
  const auto endpoints = [&](const std::string& list) {
    auto r = parse_maintenance_plan(head + list + "]}");
    return r ? std::string("ok") : r.error().substr(0, r.error().find(" at line"));
  };
  // ep9 and unresolved7 lack their closing bracket so that cases can append more elements. ep9
  // holds the nine endpoint fields that array form requires.
  const std::string ep9 = R"(["/p","get",[],"Info",[],0,0,0,0)";
  const std::string unresolved7 = R"(["ImportReference","f",1,"s","p",null,"e")";
  EXPECT_EQ(endpoints(ep9 + "]"), "ok");
  // Eight elements is one short of the minimum, yet the message gives the full field count of 11.
  EXPECT_EQ(endpoints(R"(["/p","get",[],"Info",[],0,0,0])"),
            "invalid length 8, expected struct ImpactedEndpoint with 11 elements");
  // Eleven elements: the nine, then a list holding one complete eight-element unresolved callsite,
  // then an empty provably_unaffected list.
  EXPECT_EQ(endpoints(ep9 + ",[" + unresolved7 + ",\"w\"]],[]]"), "ok");
  // Unlike the endpoint, an unresolved callsite in array form needs all eight elements, even
  // though inferred_operation may be null.
  EXPECT_EQ(endpoints(ep9 + ",[" + unresolved7 + "]]]"),
            "invalid length 7, expected struct UnresolvedCallsite with 8 elements");
  // A null in place of a list is a type error; it is not treated like a missing element.
  EXPECT_EQ(endpoints(ep9 + ",null]"), "invalid type: null, expected a sequence");
  // In object form a missing inferred_operation key is accepted, unlike a short array.
  EXPECT_EQ(endpoints(ep9 + ",[{\"reason\":\"GeneratedCode\",\"file_path\":\"f\",\"line_number\":1,"
                            "\"source_text\":\"s\",\"provider\":\"p\",\"confidence_evidence\":\"e\","
                            "\"why_autofix_disabled\":\"w\"}]]"),
            "ok");
  // A repeated key is rejected even when its first value is null.
  EXPECT_EQ(endpoints(ep9 + ",[{\"inferred_operation\":null,\"inferred_operation\":\"x\"}]]"),
            "duplicate field `inferred_operation`");
  // Variant names match case-sensitively.
  EXPECT_EQ(endpoints(R"(["/p","get",[],"breaking",[],0,0,0,0])"),
            "unknown variant `breaking`, expected one of `Info`, `Warning`, `Breaking`");
  // A numeric severity is not read as an index into the variants; it fails with the generic
  // message.
  EXPECT_EQ(endpoints(R"(["/p","get",[],2,[],0,0,0,0])"), "expected value");
  // Keys match case-sensitively, so File_Path leaves file_path missing.
  EXPECT_EQ(endpoints(R"(["/p","get",[],"Info",[{"File_Path":"f","line_number":1,"line_content":"","matched_pattern":""}],0,0,0,0])"),
            "missing field `file_path`");

  auto targets = [&](const std::string& lines) {
    // A status written as an object keyed by the variant name also parses.
    // total_affected_callsites of 5 with no endpoints shows that the counts are not checked
    // against the lists.
    auto r = parse_maintenance_plan(
        R"({"status":{"Clean":null},"api_name":"A","old_version":"1","new_version":"2",)"
        R"("breaking_changes":0,"total_affected_files":0,"total_affected_callsites":5,)"
        R"("impacted_endpoints":[],"verification_specs":[],"patch_targets":[["f",)" + lines + R"(,"r","u"]]})");
    return r ? std::string("ok") : r.error().substr(0, r.error().find(" at line"));
  };
  EXPECT_EQ(targets("[]"), "ok");
  // Negative and fractional line numbers are both rejected, each with its own message.
  EXPECT_EQ(targets("[-3]"), "invalid value: integer `-3`, expected u64");
  EXPECT_EQ(targets("[2.5]"), "invalid type: floating point `2.5`, expected u64");
}

TEST(PlanRecord, NamesAndMemberWriters) {
  EXPECT_EQ(unresolved_reason_name(UnresolvedReason::ImportReference), "ImportReference");
  EXPECT_EQ(unresolved_reason_name(UnresolvedReason::UnsupportedLanguageConstruct),
            "UnsupportedLanguageConstruct");
  EXPECT_EQ(*severity_from_name("Breaking"), Severity::Breaking);
  EXPECT_EQ(*plan_status_from_name("NoImpact"), PlanStatus::NoImpact);
  EXPECT_EQ(*unresolved_reason_from_name("GeneratedCode"), UnresolvedReason::GeneratedCode);
  // from_name accepts only the exact spelling, with no case folding, trimming or prefix match.
  for (const char* bad : {"breaking", "BREAKING", " Breaking", "Break"}) {
    EXPECT_FALSE(severity_from_name(bad)) << bad;
  }
  EXPECT_EQ(plan_status_from_name("Unknown").error(),
            "unknown variant `Unknown`, expected one of `Clean`, `NoImpact`, `ActionRequired`");

  // Each member writer adds one key and value to an object the caller opened. write_severity
  // supplies its own key, while write_affected_callsites takes the key as an argument, so one
  // writer serves both callsite lists.
  nolvex::json::PrettyWriter w;
  w.begin_object();
  write_spec_summary(w, "old_spec", {"A", "1.0", 0});
  write_severity(w, Severity::Warning);
  write_affected_callsites(w, "affected_callsites", {{"a.py", 3, "x()", "x"}});
  write_affected_callsites(w, "provably_unaffected_callsites", {});
  w.end_object();
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"old_spec\": {\n"
            "    \"title\": \"A\",\n"
            "    \"version\": \"1.0\",\n"
            "    \"endpoint_count\": 0\n"
            "  },\n"
            "  \"severity\": \"Warning\",\n"
            "  \"affected_callsites\": [\n"
            "    {\n"
            "      \"file_path\": \"a.py\",\n"
            "      \"line_number\": 3,\n"
            "      \"line_content\": \"x()\",\n"
            "      \"matched_pattern\": \"x\"\n"
            "    }\n"
            "  ],\n"
            "  \"provably_unaffected_callsites\": []\n"
            "}");
}

}  // namespace
