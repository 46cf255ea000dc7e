/*
 * Reads workflow definitions from text and maps step-kind and trigger-kind names to their values.
 * A step kind is a tagged variant in which only the Command tag carries a record.
 */
#include "records/workflow.hpp"

namespace nolvex::records {

bool Codec<StepKind>::read(RecordReader& r, StepKind& out) {
  constexpr std::uint32_t kCommandMask = 1U << static_cast<unsigned>(StepKindTag::Command);
  std::size_t index = 0;
  const auto content = [](RecordReader& reader, std::size_t, void* target) {
    return reader.read(static_cast<StepKind*>(target)->command);
  };
  if (!r.read_variant(kStepKindNames.data(), kStepKindNames.size(), kCommandMask, index, content,
                      &out)) {
    return false;
  }
  // The index is a position in kStepKindNames, whose order matches StepKindTag, so the cast gives
  // the tag: "Patch" at index 3 gives StepKindTag::Patch.
  out.tag = static_cast<StepKindTag>(index);
  return true;
}

std::expected<WorkflowDef, std::string> parse_workflow_def(std::string_view text) {
  auto result = read_text<WorkflowDef>(text);
  if (!result) return std::unexpected(std::string(kWorkflowParseErrorPrefix) + result.error().text());
  return std::move(*result);
}

std::expected<StepKindTag, std::string> step_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kStepKindNames.size(); ++i) {
    // An exact, case-sensitive comparison in tag order, so "patch" matches nothing and falls
    // through to the error.
    if (kStepKindNames[i] == name) return static_cast<StepKindTag>(i);
  }
  return std::unexpected(unknown_variant_message(name, kStepKindNames.data(), kStepKindNames.size()));
}

std::expected<TriggerKind, std::string> trigger_kind_from_name(std::string_view name) {
  return enum_from_name<TriggerKind>(name);
}

}  // namespace nolvex::records
