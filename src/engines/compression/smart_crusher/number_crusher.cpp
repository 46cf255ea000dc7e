#include "engines/compression/smart_crusher/number_crusher.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "engines/compression/adaptive_sizer.hpp"
#include "engines/compression/smart_crusher/index_set.hpp"
#include "engines/compression/smart_crusher/stats_math.hpp"
#include "json/write.hpp"

namespace nolvex::compression {
namespace {

constexpr std::string_view kPassthrough = "number:passthrough";
constexpr std::uint64_t kMinKeep = 3;
// Shorter series come back whole.
constexpr std::size_t kMinCrushed = 9;
// Change points need a full window of this many values on each side.
constexpr std::size_t kWindow = 5;

struct Summary {
  double min = 0.0;
  double max = 0.0;
  double median = 0.0;
  double p25 = 0.0;
  double p75 = 0.0;
};

// Puts the values of `ranks` (ascending, all in [lo, hi)) where a full sort
// of `v` would put them. Each selection splits the range, so the ranks left
// and right of it are sought in their own part only; a rank at either end of
// its part is that part's least or greatest value, found by one scan.
void select_ranks(std::vector<double>& v, std::size_t lo, std::size_t hi,
                  std::span<const std::size_t> ranks) {
  while (!ranks.empty()) {
    const std::size_t m = ranks.size() / 2;
    const std::size_t r = ranks[m];
    const auto first = v.begin() + static_cast<std::ptrdiff_t>(lo);
    const auto last = v.begin() + static_cast<std::ptrdiff_t>(hi);
    const auto at = v.begin() + static_cast<std::ptrdiff_t>(r);
    if (r == lo) {
      std::iter_swap(at, std::min_element(first, last));
    } else if (r + 1 == hi) {
      std::iter_swap(at, std::max_element(first, last));
    } else {
      std::nth_element(first, at, last);
    }
    select_ranks(v, lo, r, ranks.first(m));
    lo = r + 1;
    ranks = ranks.subspan(m + 1);
  }
}

// The order statistics of the label, from the values partially ordered in
// place: only the few ranks they read are placed, with the same values as a
// full sort. The caller is done with the values' own order.
Summary summarise(std::vector<double>& order) {
  const std::size_t n = order.size();
  const PercentilePosition q25 = percentile_position(n, 0.25);
  const PercentilePosition q75 = percentile_position(n, 0.75);
  std::vector<std::size_t> ranks{0, n - 1, n / 2, q25.i, q25.j, q75.i, q75.j};
  if (n % 2 == 0) ranks.push_back(n / 2 - 1);
  std::sort(ranks.begin(), ranks.end());
  ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
  select_ranks(order, 0, n, ranks);
  // median and percentile read only the ranks placed above.
  return {order.front(), order.back(), median(order), percentile(order, 0.25),
          percentile(order, 0.75)};
}

// mean(window).value_or(0.0) for a window of kWindow values, summed in the
// same order, without a call per window.
double window_mean(std::span<const double> window) {
  double sum = -0.0;
  for (std::size_t i = 0; i < kWindow; ++i) sum += window[i];
  const double result = sum / static_cast<double>(kWindow);
  return std::isfinite(result) ? result : 0.0;
}

}  // namespace

std::optional<std::uint64_t> keep_cap(const CrushConfig& config) {
  if (config.max_keep == 0) return std::nullopt;
  return config.max_keep;
}

// nearbyint, not round: the default rounding mode sends an exact half to the
// even integer (0.3 x 15 = 4.5 gives 4).
std::uint64_t rounded_share(double fraction, std::uint64_t k) {
  const double rounded = std::nearbyint(fraction * static_cast<double>(k));
  return rounded < 1.0 ? 1 : static_cast<std::uint64_t>(rounded);
}

KeepPlan keep_plan_for_k(std::uint64_t k, const CrushConfig& config) {
  KeepPlan plan;
  plan.k = k;
  plan.head = std::min(k, rounded_share(config.head_fraction, k));
  plan.tail = std::min(k - plan.head, rounded_share(config.tail_fraction, k));
  plan.middle = k - plan.head - plan.tail;
  return plan;
}

KeepPlan keep_plan(std::span<const std::string> texts, const CrushConfig& config) {
  return keep_plan_for_k(adaptive_keep_count(texts, kMinKeep, keep_cap(config)), config);
}

KeepPlan keep_plan(std::span<const std::string_view> texts, const CrushConfig& config) {
  return keep_plan_for_k(adaptive_keep_count(texts, kMinKeep, keep_cap(config)), config);
}

namespace {

// The compact texts of values in one buffer: long series of small numbers
// would otherwise cost one allocation per element.
struct ValueTexts {
  std::string buffer;
  std::vector<std::uint64_t> ends;

  explicit ValueTexts(std::span<const json::Value> values) {
    ends.reserve(values.size());
    for (const json::Value& v : values) {
      json::write_compact(v, buffer);
      ends.push_back(buffer.size());
    }
  }
  PackedTexts packed() const { return PackedTexts{buffer, ends}; }
};

}  // namespace

KeepPlan keep_plan_of_values(std::span<const json::Value> values, const CrushConfig& config) {
  // Most plans do not depend on the texts, which are then not written.
  const std::optional<std::uint64_t> known = keep_count_of_size(values.size(), kMinKeep, keep_cap(config));
  return keep_plan_for_k(
      known ? *known : adaptive_keep_count(ValueTexts(values).packed(), kMinKeep, keep_cap(config)), config);
}

KeepPlan keep_plan_of_strings(std::span<const json::Value> strings, const CrushConfig& config) {
  if (const std::optional<std::uint64_t> known = keep_count_of_size(strings.size(), kMinKeep, keep_cap(config))) {
    return keep_plan_for_k(*known, config);
  }
  std::vector<std::string_view> texts(strings.size());
  for (std::size_t i = 0; i < strings.size(); ++i) texts[i] = strings[i].as_string();
  return keep_plan(texts, config);
}

NumberCrush crush_number_array(std::span<const json::Value> elements, const CrushConfig& config, Label label) {
  const std::size_t n = elements.size();
  if (n < kMinCrushed) {
    NumberCrush whole{std::vector<json::Value>(elements.begin(), elements.end()), {},
                      label == Label::Written ? std::string(kPassthrough) : std::string(), n};
    for (std::size_t i = 0; i < n; ++i) whole.positions.push_back(i);
    return whole;
  }

  std::vector<double> values;
  values.reserve(n);
  for (const json::Value& e : elements) values.push_back(e.as_double());
  const KeepPlan plan = keep_plan_of_values(elements, config);

  const std::optional<double> average = mean(values);
  const double avg = average.value_or(0.0);
  const double sd = stddev(values, average).value_or(0.0);

  IndexSet kept(n);

  std::size_t outliers = 0;
  if (sd > 0.0) {
    const double limit = config.outlier_z * sd;
    for (std::size_t i = 0; i < n; ++i) {
      const bool outlier = std::fabs(values[i] - avg) > limit;
      kept.add_if(i, outlier);
      outliers += outlier ? 1 : 0;
    }
  }

  std::size_t change_points = 0;
  if (config.change_point_windows && n > 2 * kWindow && sd > 0.0) {
    const double limit = config.outlier_z * sd;
    const std::span<const double> all(values);
    // Each window is the one after some point and the one before another:
    // its mean is taken once.
    const std::size_t windows = n - kWindow + 1;
    const auto window_means = std::make_unique_for_overwrite<double[]>(windows);  // each set below
    for (std::size_t j = 0; j < windows; ++j) {
      window_means[j] = window_mean(all.subspan(j, kWindow));
    }
    for (std::size_t i = kWindow; i + kWindow + 1 <= n; ++i) {
      const double before = window_means[i - kWindow];
      const double after = window_means[i];
      if (std::fabs(after - before) > limit) {
        kept.add(i);
        ++change_points;
      }
    }
  }

  const std::size_t head = std::min<std::uint64_t>(n, plan.head);
  for (std::size_t i = 0; i < head; ++i) kept.add(i);
  const std::size_t tail = std::min<std::uint64_t>(n, plan.tail);
  for (std::size_t i = n - tail; i < n; ++i) kept.add(i);

  if (kept.size() < plan.k) {
    const std::uint64_t gap = plan.k - kept.size();
    const std::size_t stride = std::max<std::size_t>(1, (n - 1) / (gap + 1));
    for (std::size_t i = 0; i < n && kept.size() < plan.k + outliers; i += stride) kept.add(i);
  }

  NumberCrush result;
  result.items.reserve(kept.size());
  result.positions.reserve(kept.size());
  kept.for_each([&](std::size_t i) {
    result.items.push_back(elements[i]);
    result.positions.push_back(i);
  });
  result.first_dropped = kept.first_missing();
  if (label == Label::Skipped) return result;

  const Summary summary = summarise(values);  // reorders `values`
  std::string& label_text = result.label;
  label_text = "number:adaptive(" + std::to_string(n) + "->" + std::to_string(result.items.size());
  label_text += ",min=" + number_text(summary.min) + ",max=" + number_text(summary.max);
  label_text += ",mean=" + compact_float_text(avg) + ",median=" + compact_float_text(summary.median);
  label_text += ",stddev=" + compact_float_text(sd) + ",p25=" + compact_float_text(summary.p25);
  label_text += ",p75=" + compact_float_text(summary.p75);
  if (outliers > 0) label_text += ",outliers=" + std::to_string(outliers);
  if (change_points > 0) label_text += ",change_points=" + std::to_string(change_points);
  label_text += ")";
  return result;
}

}  // namespace nolvex::compression
