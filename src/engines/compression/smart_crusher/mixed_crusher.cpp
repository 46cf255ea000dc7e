/*
 * Crushes an array whose elements are of several JSON kinds by grouping positions by kind, with
 * all number encodings in one group. Large object, string and number groups are handed to their
 * own crushers, while small groups and null, bool and list groups are kept whole. Every kept
 * position goes into one IndexSet, so the result follows array order. keep_mixed yields the
 * positions and label; crush_mixed_array copies out the kept elements.
 */
#include "engines/compression/smart_crusher/mixed_crusher.hpp"

#include <cmath>
#include <string_view>
#include <unordered_set>

#include "engines/compression/smart_crusher/canonical.hpp"
#include "engines/compression/smart_crusher/index_set.hpp"
#include "engines/compression/smart_crusher/number_crusher.hpp"
#include "engines/compression/smart_crusher/object_array_crusher.hpp"
#include "engines/compression/smart_crusher/stats_math.hpp"
#include "engines/compression/smart_crusher/string_crusher.hpp"

namespace nolvex::compression {
namespace {

constexpr std::string_view kPassthrough = "mixed:passthrough";
// Arrays of fewer than 9 elements are returned whole, with no IndexSet built.
constexpr std::size_t kMinCrushed = 9;

// The group names, which the labels use.
std::string_view kind_name(const json::Value& v) {
  // UInt, Int and Float share one name, so one group holds them and the number rules see them
  // together.
  switch (v.kind()) {
    case json::Kind::Null: return "none";
    case json::Kind::Bool: return "bool";
    case json::Kind::UInt:
    case json::Kind::Int:
    case json::Kind::Float: return "number";
    case json::Kind::String: return "str";
    case json::Kind::Array: return "list";
    case json::Kind::Object: return "dict";
  }
  return "none";
}

struct Group {
  std::string_view kind;
  std::vector<std::size_t> positions;
};

// Groups appear in the order their kind first occurs, and each group's positions are ascending; at
// most six groups exist, so the linear search stays short.
std::vector<Group> group_by_kind(std::span<const json::Value> elements) {
  std::vector<Group> groups;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const std::string_view kind = kind_name(elements[i]);
    Group* group = nullptr;
    for (Group& g : groups) {
      // Names are distinct, so at most one group matches even though the loop does not break.
      if (g.kind == kind) group = &g;
    }
    // The pointer is taken after emplace_back, so a reallocation cannot leave it dangling.
    if (!group) group = &groups.emplace_back(Group{kind, {}});
    group->positions.push_back(i);
  }
  return groups;
}

// Every copy of a returned row stays, also copies the crusher dropped as identical.
std::string keep_objects(std::span<const json::Value> elements, const Group& group,
                         const SmartCrusherConfig& config, IndexSet& kept) {
  std::vector<json::Value> rows;
  rows.reserve(group.positions.size());
  for (std::size_t p : group.positions) rows.push_back(elements[p]);
  const CrushResult crushed = crush_object_array(rows, config);
  if (crushed.compacted) {  // every row is in the compacted text
    for (std::size_t p : group.positions) kept.add(p);
    return "dict:" + std::to_string(rows.size()) + "->" + std::to_string(rows.size());
  }
  // Rows are matched back to positions by anchor_key, so a position counts as returned whenever
  // any returned item has its key.
  std::unordered_set<std::string> returned;
  for (const json::Value& item : crushed.items) returned.insert(anchor_key(item));
  for (std::size_t p : group.positions) {
    if (returned.contains(anchor_key(elements[p]))) kept.add(p);
  }
  return "dict:" + std::to_string(rows.size()) + "->" + std::to_string(crushed.items.size());
}

std::string keep_strings(std::span<const json::Value> elements, const Group& group,
                         const CrushConfig& config, IndexSet& kept) {
  std::vector<std::string_view> texts;
  texts.reserve(group.positions.size());
  for (std::size_t p : group.positions) texts.emplace_back(elements[p].as_string());
  const StringCrush crushed = crush_string_array(texts, config);
  // The views point into crushed.texts, which outlives the set; matching by text keeps every copy
  // of a returned string, so kept positions can exceed the count in the label.
  const std::unordered_set<std::string_view> returned(crushed.texts.begin(), crushed.texts.end());
  for (std::size_t p : group.positions) {
    if (returned.contains(elements[p].as_string())) kept.add(p);
  }
  return "str:" + std::to_string(texts.size()) + "->" + std::to_string(crushed.texts.size());
}

// Only head, tail and outliers: no even fill and no change points here.
std::string keep_numbers(std::span<const json::Value> elements, const Group& group,
                         const CrushConfig& config, IndexSet& kept) {
  const std::size_t s = group.positions.size();
  std::vector<json::Value> numbers;
  std::vector<double> values;
  numbers.reserve(s);
  values.reserve(s);
  for (std::size_t p : group.positions) {
    numbers.push_back(elements[p]);
    const double v = elements[p].as_double();
    // Non-finite values are left out of the mean and spread but still pass through head and tail.
    if (std::isfinite(v)) values.push_back(v);
  }
  const KeepPlan plan = keep_plan_of_values(numbers, config);
  const std::size_t head = std::min<std::uint64_t>(s, plan.head);
  // The tail is capped by what the head leaves, so the two never overlap: with s = 12, head 5 and
  // plan.tail 9, the tail is 7.
  const std::size_t tail = std::min<std::uint64_t>(s - head, plan.tail);
  for (std::size_t i = 0; i < head; ++i) kept.add(group.positions[i]);
  for (std::size_t i = s - tail; i < s; ++i) kept.add(group.positions[i]);

  const auto avg = mean(values);
  const auto sd = stddev(values, avg);
  // Outliers need two finite values and a positive spread; with mean 10, sd 2 and outlier_z 2,
  // values more than 4 from 10 are kept.
  if (values.size() >= 2 && avg && sd && *sd > 0.0) {
    const double limit = *sd * config.outlier_z;
    for (std::size_t p : group.positions) {
      const double v = elements[p].as_double();
      if (std::isfinite(v) && std::fabs(v - *avg) > limit) kept.add(p);
    }
  }
  // This label gives only the group size, since the kept count is shared with other groups.
  return "num:" + std::to_string(s);
}

}  // namespace

MixedKeep keep_mixed(std::span<const json::Value> elements, const SmartCrusherConfig& config, Label label) {
  const std::size_t n = elements.size();
  // An empty optional means every element stays; the passthrough label is written only when asked.
  if (n < kMinCrushed) return {std::nullopt, label == Label::Written ? std::string(kPassthrough) : std::string()};
  IndexSet kept(n);
  std::string group_labels;
  auto add_label = [&](std::string group_label) {
    // With Label::Skipped the group crushers still build their label strings, which are then
    // dropped here.
    if (label == Label::Skipped) return;
    if (!group_labels.empty()) group_labels += ',';
    group_labels += group_label;
  };
  for (const Group& group : group_by_kind(elements)) {
    // Groups kept whole this way add nothing to the label.
    if (group.positions.size() < config.crush.min_items || group.kind == "none" ||
        group.kind == "bool" || group.kind == "list") {
      for (std::size_t p : group.positions) kept.add(p);
    } else if (group.kind == "dict") {
      add_label(keep_objects(elements, group, config, kept));
    } else if (group.kind == "str") {
      add_label(keep_strings(elements, group, config.crush, kept));
    } else {
      add_label(keep_numbers(elements, group, config.crush, kept));
    }
  }
  MixedKeep result{std::move(kept), {}};
  if (label == Label::Written) {
    // The total counts kept positions over all groups, including those kept whole.
    result.label = "mixed:adaptive(" + std::to_string(n) + "->" + std::to_string(result.kept->size()) + "," +
                   group_labels + ")";
  }
  return result;
}

MixedCrush crush_mixed_array(std::span<const json::Value> elements,
                             const SmartCrusherConfig& config) {
  MixedKeep keep = keep_mixed(elements, config, Label::Written);
  MixedCrush result;
  result.label = std::move(keep.label);
  if (!keep.kept) {
    result.items.assign(elements.begin(), elements.end());
    // With nothing dropped, first_dropped equals the element count.
    result.first_dropped = elements.size();
    return result;
  }
  result.items.reserve(keep.kept->size());
  keep.kept->for_each([&](std::size_t i) { result.items.push_back(elements[i]); });
  result.first_dropped = keep.kept->first_missing();
  return result;
}

}  // namespace nolvex::compression
