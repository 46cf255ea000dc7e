#include "engines/workflow/workflow.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nolvex::records::StepKind;
using nolvex::records::StepKindTag;
using nolvex::records::WorkflowDef;
using nolvex::records::WorkflowStep;
using nolvex::workflow::execution_order;
using nolvex::workflow::validate;
using Names = std::vector<std::string>;

WorkflowStep step(std::string name, Names deps = {}) {
  return WorkflowStep{std::move(name), StepKind{StepKindTag::Test, {}}, "", std::move(deps), 0};
}

WorkflowDef workflow(std::vector<WorkflowStep> steps) {
  WorkflowDef def;
  def.name = "w";
  def.steps = std::move(steps);
  return def;
}

TEST(WorkflowOrder, NamesSortAsBytes) {
  // Bytes above 0x7F sort after ASCII, as unsigned bytes do; a prefix sorts
  // before its extensions.
  const auto order = execution_order(workflow({step("\xC3\xA9"), step("z"), step("ab"), step("a"),
                                               step("B"), step("")}));
  ASSERT_TRUE(order);
  EXPECT_EQ(*order, (Names{"", "B", "a", "ab", "z", "\xC3\xA9"}));
}

TEST(WorkflowOrder, ReadyLaterButSmallerGoesFirst) {
  const auto order =
      execution_order(workflow({step("m"), step("z"), step("b", {"m"}), step("y", {"b", "z"})}));
  ASSERT_TRUE(order);
  EXPECT_EQ(*order, (Names{"m", "b", "z", "y"}));
}

TEST(WorkflowOrder, LongChainsAndWideFans) {
  // Each step depends on the one before it, declared in reverse: the order
  // must follow the chain, not the names' or the declarations' order.
  constexpr int kSteps = 20000;
  std::vector<WorkflowStep> chain;
  Names expected;
  for (int i = kSteps - 1; i >= 0; --i) {
    chain.push_back(step("s" + std::to_string(kSteps - i), i == 0 ? Names{} : Names{"s" + std::to_string(kSteps - i + 1)}));
  }
  for (int i = kSteps; i >= 1; --i) expected.push_back("s" + std::to_string(i));
  auto order = execution_order(workflow(chain));
  ASSERT_TRUE(order);
  EXPECT_EQ(*order, expected);

  // One root that every other step lists, once or twice.
  std::vector<WorkflowStep> fan = {step("root")};
  for (int i = 0; i < kSteps; ++i) {
    fan.push_back(step("leaf" + std::to_string(i), i % 2 ? Names{"root"} : Names{"root", "root"}));
  }
  order = execution_order(workflow(fan));
  ASSERT_TRUE(order);
  ASSERT_EQ(order->size(), fan.size());
  EXPECT_EQ(order->front(), "root");
  EXPECT_TRUE(std::is_sorted(order->begin() + 1, order->end()));
  EXPECT_TRUE(validate(workflow(fan)).empty());
}

TEST(WorkflowOrder, FailsWithoutAPartialOrder) {
  const std::vector<std::vector<WorkflowStep>> cases = {
      {step("a"), step("b", {"c"}), step("c", {"b"})},
      {step("a"), step("a")},
      {step("a", {"ghost"})},
      {step("a"), step("b", {"b"})},
      // Two steps named a: the second's dependency holds back both.
      {step("b"), step("a"), step("a", {"c"}), step("c", {"a"})},
  };
  for (const auto& steps : cases) {
    const auto order = execution_order(workflow(steps));
    ASSERT_FALSE(order);
    EXPECT_EQ(order.error(), "Circular dependency detected in workflow");
  }
}

TEST(WorkflowValidate, MessagesFollowStepOrder) {
  EXPECT_EQ(validate(workflow({})), (Names{"Workflow must have at least one step"}));
  EXPECT_EQ(validate(workflow({step("a", {"b", "a", "q"}), step("b", {"b"}), step("a"), step("b"),
                               step("a")})),
            (Names{"Duplicate step name: 'a'", "Duplicate step name: 'b'",
                   "Duplicate step name: 'a'", "Step 'a' depends on itself",
                   "Step 'a' depends on 'q' which does not exist", "Step 'b' depends on itself"}));
  // Names are inserted as they are, quotes and all.
  EXPECT_EQ(validate(workflow({step("it's", {"it's", "x'y"})})),
            (Names{"Step 'it's' depends on itself",
                   "Step 'it's' depends on 'x'y' which does not exist"}));
}

}  // namespace
