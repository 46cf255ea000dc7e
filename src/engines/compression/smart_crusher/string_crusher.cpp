#include "engines/compression/smart_crusher/string_crusher.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "engines/compression/smart_crusher/error_words.hpp"
#include "engines/compression/smart_crusher/index_set.hpp"
#include "engines/compression/smart_crusher/number_crusher.hpp"
#include "engines/compression/smart_crusher/stats_math.hpp"
#include "text/unicode.hpp"

namespace nolvex::compression {
namespace {

constexpr std::string_view kPassthrough = "string:passthrough";
constexpr std::size_t kMaxPassthrough = 8;

}  // namespace

StringCrush crush_string_array(std::span<const std::string_view> texts, const CrushConfig& config) {
  const std::size_t n = texts.size();
  if (n <= kMaxPassthrough) {
    StringCrush whole{std::vector<std::string_view>(texts.begin(), texts.end()), {}, std::string(kPassthrough), n};
    for (std::size_t i = 0; i < n; ++i) whole.positions.push_back(i);
    return whole;
  }
  const KeepPlan plan = keep_plan(texts, config);

  IndexSet kept(n);

  std::size_t errors = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (mentions_error_word(texts[i])) {
      kept.add(i);
      ++errors;
    }
  }

  std::vector<double> lengths;
  lengths.reserve(n);
  for (std::string_view t : texts) lengths.push_back(static_cast<double>(text::char_count(t)));
  const double sd = stddev(lengths).value_or(0.0);
  std::size_t outliers = 0;
  if (sd > 0.0) {
    const double avg = mean(lengths).value_or(0.0);
    const double limit = config.outlier_z * sd;
    for (std::size_t i = 0; i < n; ++i) {
      if (std::fabs(lengths[i] - avg) > limit) {
        kept.add(i);
        ++outliers;
      }
    }
  }

  const std::size_t head = std::min<std::uint64_t>(n, plan.head);
  for (std::size_t i = 0; i < head; ++i) kept.add(i);
  const std::size_t tail = std::min<std::uint64_t>(n, plan.tail);
  for (std::size_t i = n - tail; i < n; ++i) kept.add(i);

  std::size_t duplicates = 0;
  if (kept.size() < plan.k) {
    std::unordered_set<std::string_view> seen;
    kept.for_each([&](std::size_t i) { seen.insert(texts[i]); });
    const std::uint64_t gap = plan.k - kept.size();
    const std::size_t stride = std::max<std::size_t>(1, (n - 1) / (gap + 1));
    const std::uint64_t limit = plan.k + errors + outliers;
    for (std::size_t i = 0; i < n && kept.size() < limit; i += stride) {
      if (kept.contains(i)) continue;
      if (!seen.insert(texts[i]).second) {
        ++duplicates;
        continue;
      }
      kept.add(i);
    }
  }

  StringCrush result;
  result.texts.reserve(kept.size());
  result.positions.reserve(kept.size());
  kept.for_each([&](std::size_t i) {
    result.texts.push_back(texts[i]);
    result.positions.push_back(i);
  });
  result.first_dropped = kept.first_missing();
  std::string& label = result.label;
  label = "string:adaptive(" + std::to_string(n) + "->" + std::to_string(result.texts.size());
  if (duplicates > 0) label += ",dedup=" + std::to_string(duplicates);
  if (errors > 0) label += ",errors=" + std::to_string(errors);
  label += ")";
  return result;
}

}  // namespace nolvex::compression
