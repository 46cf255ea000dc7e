#include "engines/workflow/workflow.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <queue>
#include <unordered_map>

namespace nolvex::workflow {
namespace {

// Every name the steps bear or list gets a number, in the order first met, so
// that the checks and the order work on numbers. A hash map finds a name's
// number with one pass over its bytes, where a sorted table would compare
// it against many scattered others.
struct NumberedNames {
  std::vector<std::string_view> names;  // by number
  std::vector<bool> is_step;            // by number
  std::vector<std::size_t> step;        // per step, its name's number
  std::vector<std::size_t> listed;      // per depends_on entry, steps in order
};

NumberedNames number_names(const records::WorkflowDef& def) {
  NumberedNames out;
  std::size_t entries = 0;
  for (const auto& step : def.steps) entries += step.depends_on.size();
  std::unordered_map<std::string_view, std::size_t> numbers;
  numbers.reserve(def.steps.size() + entries);
  out.step.reserve(def.steps.size());
  out.listed.reserve(entries);
  auto number_of = [&](std::string_view name) {
    const auto [it, added] = numbers.try_emplace(name, out.names.size());
    if (added) {
      out.names.push_back(name);
      out.is_step.push_back(false);
    }
    return it->second;
  };
  for (const auto& step : def.steps) {
    const std::size_t self = number_of(step.name);
    out.step.push_back(self);
    out.is_step[self] = true;
    for (const auto& dep : step.depends_on) out.listed.push_back(number_of(dep));
  }
  return out;
}

std::string quoted_message(std::string_view before, std::string_view name, std::string_view after) {
  std::string out;
  out.reserve(before.size() + name.size() + after.size());
  out.append(before).append(name).append(after);
  return out;
}

}  // namespace

std::vector<std::string> validate(const records::WorkflowDef& def) {
  std::vector<std::string> messages;
  if (def.steps.empty()) {
    messages.emplace_back(kNoSteps);
    return messages;
  }
  const NumberedNames numbered = number_names(def);

  std::vector<bool> seen(numbered.names.size(), false);
  for (std::size_t i = 0; i < def.steps.size(); ++i) {
    const std::size_t self = numbered.step[i];
    if (seen[self]) messages.push_back(quoted_message("Duplicate step name: '", def.steps[i].name, "'"));
    seen[self] = true;
  }

  std::size_t entry = 0;
  for (const auto& step : def.steps) {
    for (const auto& dep : step.depends_on) {
      if (!numbered.is_step[numbered.listed[entry++]]) {
        std::string message = quoted_message("Step '", step.name, "' depends on '");
        message.append(dep).append("' which does not exist");
        messages.push_back(std::move(message));
      }
      if (dep == step.name) {
        messages.push_back(quoted_message("Step '", step.name, "' depends on itself"));
      }
    }
  }
  return messages;
}

std::expected<std::vector<std::string>, std::string> execution_order(
    const records::WorkflowDef& def) {
  const NumberedNames numbered = number_names(def);
  const std::size_t n = numbered.names.size();

  // Unsatisfied dependency entries per name (of all steps bearing it), and
  // per listed name the steps that list it, in step order, once per listing.
  std::vector<std::uint64_t> waiting(n, 0);
  std::vector<std::size_t> first_dependent(n + 1, 0);
  for (std::size_t i = 0; i < def.steps.size(); ++i) {
    waiting[numbered.step[i]] += def.steps[i].depends_on.size();
  }
  for (std::size_t listed : numbered.listed) ++first_dependent[listed + 1];
  for (std::size_t i = 0; i < n; ++i) first_dependent[i + 1] += first_dependent[i];
  std::vector<std::size_t> dependents(first_dependent[n]);
  {
    std::vector<std::size_t> fill(first_dependent.begin(), first_dependent.end() - 1);
    std::size_t entry = 0;
    for (std::size_t i = 0; i < def.steps.size(); ++i) {
      for (std::size_t k = 0; k < def.steps[i].depends_on.size(); ++k) {
        dependents[fill[numbered.listed[entry++]]++] = numbered.step[i];
      }
    }
  }

  // The step names ranked in byte order once; a min-heap of ranks then hands
  // out the ready step whose name sorts first, as a list sorted again after
  // each addition would.
  std::vector<std::size_t> by_rank;
  by_rank.reserve(n);
  for (std::size_t id = 0; id < n; ++id) {
    if (numbered.is_step[id]) by_rank.push_back(id);
  }
  std::sort(by_rank.begin(), by_rank.end(), [&](std::size_t a, std::size_t b) {
    return numbered.names[a] < numbered.names[b];
  });
  std::vector<std::size_t> rank(n, 0);
  for (std::size_t r = 0; r < by_rank.size(); ++r) rank[by_rank[r]] = r;

  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
  for (std::size_t r = 0; r < by_rank.size(); ++r) {
    if (waiting[by_rank[r]] == 0) ready.push(r);
  }

  std::vector<std::string> order;
  order.reserve(def.steps.size());
  while (!ready.empty()) {
    const std::size_t id = by_rank[ready.top()];
    ready.pop();
    order.emplace_back(numbered.names[id]);
    for (std::size_t k = first_dependent[id]; k < first_dependent[id + 1]; ++k) {
      const std::size_t dependent = dependents[k];
      if (--waiting[dependent] == 0) ready.push(rank[dependent]);
    }
  }

  if (order.size() != def.steps.size()) return std::unexpected(std::string(kCircularDependency));
  return order;
}

}  // namespace nolvex::workflow
