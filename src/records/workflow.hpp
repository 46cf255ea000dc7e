// The workflow definition: a name, a description, what triggers it and its
// steps, each of a kind (the last kind carries a command) with the names of
// the steps it depends on. Read only; failures carry the workflow prefix.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.hpp"

namespace nolvex::records {

enum class TriggerKind : std::uint8_t {
  SchemaDrift, Vulnerability, Incident, FrameworkUpgrade, Scheduled, Manual,
};

template <>
struct Enum<TriggerKind> {
  static constexpr std::string_view name = "TriggerKind";
  // Spelled exactly as the enumerators above, one name per value and in their declaration order.
  static constexpr std::array<std::string_view, 6> names = {
      "SchemaDrift", "Vulnerability", "Incident", "FrameworkUpgrade", "Scheduled", "Manual"};
};

// The tags of a step kind; only Command carries data, which is held in StepKind::command.
enum class StepKindTag : std::uint8_t {
  SchemaRadar, ImpactAnalysis, PlanGeneration, Patch, Test, Verify, Command,
};
// Position i names StepKindTag value i, because both the Codec and step_kind_from_name cast an
// index here to the tag. A new kind needs its name at the same place and a larger count.
inline constexpr std::array<std::string_view, 7> kStepKindNames = {
    "SchemaRadar", "ImpactAnalysis", "PlanGeneration", "Patch", "Test", "Verify", "Command"};

// The record of the Command variant.
struct CommandStep {
  // The command text, required in the text whenever a step's kind is Command.
  std::string cmd;
  friend bool operator==(const CommandStep&, const CommandStep&) = default;
};

template <>
struct Record<CommandStep> {
  // Named as part of StepKind, the type whose Command variant this record is.
  static constexpr std::string_view name = "StepKind::Command";
  static constexpr bool variant = true;
  static constexpr auto fields = std::make_tuple(required("cmd", &CommandStep::cmd));
};

// A step kind held as a tag plus its one payload. Defaults give SchemaRadar with an empty command,
// and the defaulted equality compares command even under tags that do not use it.
struct StepKind {
  StepKindTag tag = StepKindTag::SchemaRadar;
  CommandStep command;  // meaningful for StepKindTag::Command only
  friend bool operator==(const StepKind&, const StepKind&) = default;
};

template <>
struct Codec<StepKind> {
  // Read by hand rather than through a Record, since the tag comes from a variant name and only
  // Command has a body.
  static bool read(RecordReader& r, StepKind& out);
};

// How a workflow is started. Only kind must appear in the text; api_name and schedule_cron may be
// left out and stay empty, whatever the kind.
struct TriggerConfig {
  TriggerKind kind = TriggerKind::SchemaDrift;
  std::string api_name;
  std::string schedule_cron;
  friend bool operator==(const TriggerConfig&, const TriggerConfig&) = default;
};

template <>
struct Record<TriggerConfig> {
  static constexpr std::string_view name = "TriggerConfig";
  static constexpr bool variant = false;
  static constexpr auto fields = std::make_tuple(
      required("kind", &TriggerConfig::kind),
      defaulted("api_name", &TriggerConfig::api_name),
      defaulted("schedule_cron", &TriggerConfig::schedule_cron));
};

struct WorkflowStep {
  std::string name;
  StepKind kind;
  std::string compartment;
  std::vector<std::string> depends_on;
  // Defaults to 0 when the field is left out of the text.
  std::uint64_t timeout_s = 0;
  friend bool operator==(const WorkflowStep&, const WorkflowStep&) = default;
};

template <>
struct Record<WorkflowStep> {
  static constexpr std::string_view name = "WorkflowStep";
  static constexpr bool variant = false;
  // Name and kind are required; compartment, depends_on and timeout_s may be left out and keep
  // their member defaults: empty, empty and 0.
  static constexpr auto fields = std::make_tuple(
      required("name", &WorkflowStep::name),
      required("kind", &WorkflowStep::kind),
      defaulted("compartment", &WorkflowStep::compartment),
      defaulted("depends_on", &WorkflowStep::depends_on),
      defaulted("timeout_s", &WorkflowStep::timeout_s));
};

struct WorkflowDef {
  std::string name;
  std::string description;
  TriggerConfig trigger;
  std::vector<WorkflowStep> steps;
  friend bool operator==(const WorkflowDef&, const WorkflowDef&) = default;
};

template <>
struct Record<WorkflowDef> {
  static constexpr std::string_view name = "WorkflowDef";
  static constexpr bool variant = false;
  // Only description may be left out; the trigger and the list of steps must both appear.
  static constexpr auto fields = std::make_tuple(
      required("name", &WorkflowDef::name),
      defaulted("description", &WorkflowDef::description),
      required("trigger", &WorkflowDef::trigger),
      required("steps", &WorkflowDef::steps));
};

// Only parse_workflow_def prepends this; the name lookups below return their messages without it.
inline constexpr std::string_view kWorkflowParseErrorPrefix = "Workflow parse error: ";

// The whole text as one WorkflowDef; the error is "Workflow parse error: "
// and the reader's text.
[[nodiscard]] std::expected<WorkflowDef, std::string> parse_workflow_def(std::string_view text);

// Maps an exact step-kind name to its tag, or returns the unknown-variant message for any other
// name.
[[nodiscard]] std::expected<StepKindTag, std::string> step_kind_from_name(std::string_view name);
// The same lookup for trigger names, through the Enum<TriggerKind> name table.
[[nodiscard]] std::expected<TriggerKind, std::string> trigger_kind_from_name(std::string_view name);

}  // namespace nolvex::records
