#include "engines/workflow/workflow.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <queue>

namespace nolvex::workflow {
namespace {

// Every name the steps bear or list, numbered in byte order, so that a number
// stands for its name everywhere and ordering numbers orders names. Sorting
// once keeps the cost at n log n whatever names an input chooses.
class NameTable {
 public:
  explicit NameTable(const records::WorkflowDef& def) {
    std::size_t listed = 0;
    for (const auto& step : def.steps) listed += step.depends_on.size();
    names_.reserve(def.steps.size() + listed);
    for (const auto& step : def.steps) {
      names_.push_back(step.name);
      for (const auto& dep : step.depends_on) names_.push_back(dep);
    }
    std::sort(names_.begin(), names_.end());
    names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
    is_step_.assign(names_.size(), false);
    for (const auto& step : def.steps) is_step_[id(step.name)] = true;
  }

  std::size_t size() const { return names_.size(); }
  std::size_t id(std::string_view name) const {
    return static_cast<std::size_t>(std::lower_bound(names_.begin(), names_.end(), name) -
                                    names_.begin());
  }
  std::string_view name(std::size_t id) const { return names_[id]; }
  bool is_step(std::size_t id) const { return is_step_[id]; }

 private:
  std::vector<std::string_view> names_;
  std::vector<bool> is_step_;
};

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
  const NameTable names(def);

  std::vector<bool> seen(names.size(), false);
  for (const auto& step : def.steps) {
    const std::size_t id = names.id(step.name);
    if (seen[id]) messages.push_back(quoted_message("Duplicate step name: '", step.name, "'"));
    seen[id] = true;
  }

  for (const auto& step : def.steps) {
    for (const auto& dep : step.depends_on) {
      if (!names.is_step(names.id(dep))) {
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
  const NameTable names(def);
  const std::size_t n = names.size();

  // Unsatisfied dependency entries per name (of all steps bearing it), and
  // per listed name the steps that list it, in step order, once per listing.
  std::vector<std::uint64_t> waiting(n, 0);
  std::vector<std::size_t> first_dependent(n + 1, 0);
  for (const auto& step : def.steps) {
    waiting[names.id(step.name)] += step.depends_on.size();
    for (const auto& dep : step.depends_on) ++first_dependent[names.id(dep) + 1];
  }
  for (std::size_t i = 0; i < n; ++i) first_dependent[i + 1] += first_dependent[i];
  std::vector<std::size_t> dependents(first_dependent[n]);
  {
    std::vector<std::size_t> fill(first_dependent.begin(), first_dependent.end() - 1);
    for (const auto& step : def.steps) {
      const std::size_t self = names.id(step.name);
      for (const auto& dep : step.depends_on) dependents[fill[names.id(dep)]++] = self;
    }
  }

  // The smallest number is the smallest name, so a min-heap hands out the
  // ready step that sorts first, as a list re-sorted after each addition would.
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
  for (std::size_t id = 0; id < n; ++id) {
    if (names.is_step(id) && waiting[id] == 0) ready.push(id);
  }

  std::vector<std::string> order;
  order.reserve(def.steps.size());
  while (!ready.empty()) {
    const std::size_t id = ready.top();
    ready.pop();
    order.emplace_back(names.name(id));
    for (std::size_t k = first_dependent[id]; k < first_dependent[id + 1]; ++k) {
      const std::size_t dependent = dependents[k];
      if (--waiting[dependent] == 0) ready.push(dependent);
    }
  }

  if (order.size() != def.steps.size()) return std::unexpected(std::string(kCircularDependency));
  return order;
}

}  // namespace nolvex::workflow
