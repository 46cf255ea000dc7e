// Fuzzes the two workflow entries on any text the interpreter could hand
// them. Besides not crashing: an order that succeeds holds every step once,
// each after its dependencies, and then validation finds nothing; the order
// matches a plain re-reading of its rule on small workflows; validation
// reports one duplicate per repeated name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engines/workflow/workflow.hpp"
#include "fuzz_input.hpp"
#include "records/workflow.hpp"

namespace {

using nolvex::fuzz::fail;
using nolvex::records::WorkflowDef;

// Repeatedly emit the smallest not yet emitted step name whose dependencies,
// over all steps bearing it, have all been emitted.
std::vector<std::string> reference_order(const WorkflowDef& def) {
  std::map<std::string, std::vector<std::string>> deps;
  for (const auto& step : def.steps) {
    auto& list = deps[step.name];
    list.insert(list.end(), step.depends_on.begin(), step.depends_on.end());
  }
  std::set<std::string> emitted;
  std::vector<std::string> order;
  for (bool progress = true; progress;) {
    progress = false;
    for (const auto& [name, list] : deps) {
      if (emitted.contains(name)) continue;
      if (std::all_of(list.begin(), list.end(), [&](const auto& d) { return emitted.contains(d); })) {
        emitted.insert(name);
        order.push_back(name);
        progress = true;
        break;
      }
    }
  }
  return order;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = nolvex::fuzz::strict_utf8(data, size);
  auto def = nolvex::records::parse_workflow_def(text);
  if (!def) return 0;
  namespace wf = nolvex::workflow;

  const std::vector<std::string> messages = wf::validate(*def);
  if (wf::validate(*def) != messages) fail("validation changed between two calls");
  std::set<std::string> distinct;
  std::size_t listed = 0;
  for (const auto& step : def->steps) {
    distinct.insert(step.name);
    listed += step.depends_on.size();
  }
  if (def->steps.empty() && messages != std::vector<std::string>{std::string(wf::kNoSteps)}) {
    fail("an empty workflow without its one message");
  }
  const auto duplicates = std::count_if(messages.begin(), messages.end(), [](const std::string& s) {
    return s.starts_with("Duplicate step name: '");
  });
  if (!def->steps.empty() && static_cast<std::size_t>(duplicates) != def->steps.size() - distinct.size()) {
    fail("not one duplicate message per repeated name");
  }

  const auto order = wf::execution_order(*def);
  if (!order) {
    if (order.error() != wf::kCircularDependency) fail("an order failure with another text");
  } else {
    if (order->size() != def->steps.size()) fail("an order that is not one name per step");
    if (!messages.empty()) fail("an ordered workflow with validation findings");
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < order->size(); ++i) {
      if (!position.emplace((*order)[i], i).second) fail("a name ordered twice");
    }
    for (const auto& step : def->steps) {
      for (const auto& dep : step.depends_on) {
        if (!(position.at(dep) < position.at(step.name))) fail("a step before its dependency");
      }
    }
  }

  if (def->steps.size() <= 64 && listed <= 512) {
    const auto expected = reference_order(*def);
    const bool complete = expected.size() == def->steps.size();
    if (complete != order.has_value()) fail("the order fails where the rule places every step, or not");
    if (order && *order != expected) fail("an order other than the rule's");
  }
  return 0;
}
