/*
 * Checks workflow definitions read by parse_workflow_def: the same record from object and array
 * forms, the defaults filled in for absent fields, and the "Workflow parse error: " prefix on
 * every failure. It also checks the name lookups for step and trigger kinds, whose failures carry
 * no prefix.
 */
#include "records/workflow.hpp"

#include <gtest/gtest.h>

namespace {

using namespace nolvex::records;

// A trigger object naming only its kind gets empty strings for its other two fields, and an absent
// description becomes "".
TEST(WorkflowRecord, DefaultsInBothForms) {
  const auto def = parse_workflow_def(R"({"name":"w","trigger":{"kind":"Manual"},"steps":[]})");
  ASSERT_TRUE(def) << def.error();
  EXPECT_EQ(*def, (WorkflowDef{"w", "", {TriggerKind::Manual, "", ""}, {}}));

  // The step written as an object and as a two-element array must give equal steps. Each has an
  // empty compartment, no dependencies and a timeout of 0 when those fields are absent. An
  // array-form trigger lists kind, api name and schedule text in order.
  const auto step_object = parse_workflow_def(
      R"({"name":"w","trigger":["Scheduled","api","0 * * * *"],"steps":[{"name":"a","kind":"Patch"}]})");
  const auto step_array =
      parse_workflow_def(R"(["w","d",["Scheduled","api","0 * * * *"],[["a","Patch"]]])");
  ASSERT_TRUE(step_object && step_array);
  EXPECT_EQ(step_object->steps, step_array->steps);
  EXPECT_EQ(step_object->steps[0],
            (WorkflowStep{"a", {StepKindTag::Patch, {}}, "", {}, 0}));
  EXPECT_EQ(step_array->trigger, (TriggerConfig{TriggerKind::Scheduled, "api", "0 * * * *"}));

  // A Command kind carries its argument list, here {"make"}. The step's compartment, depends_on
  // and timeout_s are read from their keys.
  const auto command = parse_workflow_def(
      R"({"name":"w","trigger":{"kind":"Manual"},"steps":[{"name":"c","kind":{"Command":["make"]},"depends_on":["a"],"timeout_s":30,"compartment":"x"}]})");
  ASSERT_TRUE(command) << command.error();
  EXPECT_EQ(command->steps[0], (WorkflowStep{"c", {StepKindTag::Command, {"make"}}, "x", {"a"}, 30}));
}

TEST(WorkflowRecord, MessagesCarryThePrefix) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"(["w"])", "invalid length 2, expected struct WorkflowDef with 4 elements at line 1 column 5"},
      {R"(["w",""])", "invalid length 2, expected struct WorkflowDef with 4 elements at line 1 column 8"},
      {R"(["w","",["Manual"]])",
       "invalid length 3, expected struct WorkflowDef with 4 elements at line 1 column 19"},
      {R"({"name":"w","trigger":{"kind":"Manual","api_name":null},"steps":[]})",
       "invalid type: null, expected a string at line 1 column 54"},
      {R"({"name":"w","trigger":{"kind":"Manual"},"steps":[{"name":"a","kind":"patch"}]})",
       "unknown variant `patch`, expected one of `SchemaRadar`, `ImpactAnalysis`, `PlanGeneration`, "
       "`Patch`, `Test`, `Verify`, `Command` at line 1 column 75"},
      {R"({"name":"w","trigger":{"kind":"manual"},"steps":[]})",
       "unknown variant `manual`, expected one of `SchemaDrift`, `Vulnerability`, `Incident`, "
       "`FrameworkUpgrade`, `Scheduled`, `Manual` at line 1 column 38"},
      {R"({"name":"w","trigger":{},"steps":[]})", "missing field `kind` at line 1 column 24"},
      {R"({"trigger":{"kind":"Manual"},"steps":[{"kind":"Test"}]})", "missing field `name` at line 1 column 53"},
      {R"({"name":"w","steps":[]})", "missing field `trigger` at line 1 column 23"},
  };
  for (const auto& [in, message] : cases) {
    EXPECT_EQ(parse_workflow_def(in).error(), "Workflow parse error: " + message) << in;
  }
}

// Lookups match names exactly, so "incident" fails. Its message is the bare unknown-variant text,
// without the workflow prefix.
TEST(WorkflowRecord, NameLookups) {
  EXPECT_EQ(*step_kind_from_name("Command"), StepKindTag::Command);
  EXPECT_EQ(*trigger_kind_from_name("Incident"), TriggerKind::Incident);
  EXPECT_EQ(trigger_kind_from_name("incident").error(),
            "unknown variant `incident`, expected one of `SchemaDrift`, `Vulnerability`, "
            "`Incident`, `FrameworkUpgrade`, `Scheduled`, `Manual`");
}

}  // namespace
