// The number-array crusher: keeps the head and tail of a series, its
// outliers, the points where its level jumps and a few evenly spaced values,
// and describes the whole series in its label. Also the head-and-tail plan
// that the number, string and mixed-array crushers share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/compression/smart_crusher/config.hpp"
#include "json/value.hpp"

namespace nolvex::compression {

struct KeepPlan {
  std::uint64_t k = 0;
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  std::uint64_t middle = 0;
};

// The cap handed to the sizer: `max_keep`, or none when it is 0.
std::optional<std::uint64_t> keep_cap(const CrushConfig& config);
// fraction x k to the nearest integer (an exact half to the even one), at least 1.
std::uint64_t rounded_share(double fraction, std::uint64_t k);

// The keep count of `texts` (one per element) split into head and tail.
KeepPlan keep_plan(std::span<const std::string> texts, const CrushConfig& config);
KeepPlan keep_plan(std::span<const std::string_view> texts, const CrushConfig& config);
// keep_plan over the compact JSON texts of `values`.
KeepPlan keep_plan_of_values(std::span<const json::Value> values, const CrushConfig& config);
// keep_plan over the texts of `strings`, which are all strings.
KeepPlan keep_plan_of_strings(std::span<const json::Value> strings, const CrushConfig& config);
// The split for a given keep count; shares round half to even.
KeepPlan keep_plan_for_k(std::uint64_t k, const CrushConfig& config);

struct NumberCrush {
  std::vector<json::Value> items;
  std::vector<std::size_t> positions;  // of the items, ascending
  std::string label;  // empty when skipped
  std::size_t first_dropped = 0;  // the lowest index left out; the count when none was
};

// Whether a crusher writes its label: a caller that writes only the kept
// elements skips it, and with it the statistics only the label shows.
enum class Label : bool { Skipped, Written };

// `elements` are all numbers (the walker makes sure).
NumberCrush crush_number_array(std::span<const json::Value> elements, const CrushConfig& config,
                               Label label = Label::Written);

}  // namespace nolvex::compression
