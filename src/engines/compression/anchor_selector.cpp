#include "engines/compression/anchor_selector.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string_view>

#include "engines/compression/smart_crusher/canonical.hpp"
#include "json/write.hpp"

namespace nolvex::compression {
namespace {

constexpr double kTimeSeriesFront = 0.45;
constexpr double kTimeSeriesBack = 0.45;
constexpr double kTimeSeriesMiddle = 0.10;
constexpr double kDefaultFront = 0.5;
constexpr double kDefaultBack = 0.4;

constexpr double kNonObjectScore = 0.5;
constexpr double kRarityWeight = 0.4;
constexpr double kEmptyRarity = 0.2;
constexpr double kSizeWeight = 0.3;
constexpr double kFlatSize = 0.15;
constexpr double kStructureWeight = 0.3;
constexpr double kFlatStructure = 0.15;
constexpr double kCommonKeyShare = 0.8;
constexpr double kRareKeyShare = 0.2;

// What the scores compare a candidate with: the rows of its range. Value
// counts are kept only for the members of the candidates, the only ones
// the scores look up.
class Window {
 public:
  // `texts` are the rows' compact JSON, or empty when the rows must be written.
  Window(std::span<const json::Value> rows, std::span<const std::string> texts,
         std::span<const json::Value* const> candidates)
      : size_(rows.size()) {
    for (const json::Value* candidate : candidates) {
      if (!candidate->is_object()) continue;
      for (const auto& [key, value] : candidate->as_object()) value_counts_.try_emplace({std::string(key), anchor_text(value)}, 0);
    }
    // key -> the texts counted under it, each with its count
    std::map<std::string_view, std::vector<std::pair<std::string_view, std::size_t*>>> wanted;
    for (auto& [pair, count] : value_counts_) wanted[pair.first].emplace_back(pair.second, &count);
    std::string scratch;

    std::string buffer;
    bool first = true;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const json::Value& row = rows[r];
      if (!row.is_object()) continue;
      ++objects_;
      std::size_t length = 0;
      if (texts.size() == rows.size()) {
        length = texts[r].size();
      } else {
        buffer.clear();
        json::write_compact(row, buffer);
        length = buffer.size();
      }
      min_len_ = first ? length : std::min(min_len_, length);
      max_len_ = first ? length : std::max(max_len_, length);
      first = false;
      for (const auto& [key, value] : row.as_object()) {
        auto counted = key_counts_.find(key.view());
        if (counted == key_counts_.end()) counted = key_counts_.emplace(std::string(key), 0).first;
        ++counted->second;
        const auto it = wanted.find(key);
        if (it == wanted.end()) continue;
        const std::string_view text = anchor_text_view(value, scratch);
        for (const auto& [w, count] : it->second) {
          if (w == text) ++*count;
        }
      }
    }
    const double nw = static_cast<double>(objects_);
    for (const auto& [key, count] : key_counts_) {
      if (static_cast<double>(count) >= kCommonKeyShare * nw) common_.insert(key);
      if (static_cast<double>(count) < kRareKeyShare * nw) rare_.insert(key);
    }
  }

  double score(const json::Value& candidate) const {
    if (!candidate.is_object()) return kNonObjectScore;
    const auto object = candidate.as_object();
    double t1 = kEmptyRarity;
    if (!object.empty()) {
      double sum = -0.0;
      for (const auto& [key, value] : object) {
        const auto it = value_counts_.find({std::string(key), anchor_text(value)});
        const double c = it == value_counts_.end() ? 0.0 : static_cast<double>(it->second);
        sum += 1.0 - c / static_cast<double>(size_);
      }
      t1 = kRarityWeight * (sum / static_cast<double>(object.size()));
    }
    double t2 = kFlatSize;
    if (objects_ >= 2 && min_len_ != max_len_) {
      const double length = static_cast<double>(json::write_compact(candidate).size());
      t2 = kSizeWeight * (length - static_cast<double>(min_len_)) /
           static_cast<double>(max_len_ - min_len_);
    }
    double t3 = kFlatStructure;
    if (objects_ >= 2) {
      double rare_part = 0.0, common_part = 0.0;
      if (!rare_.empty()) {
        std::size_t held = 0;
        for (const std::string& key : rare_) held += object.contains(key) ? 1 : 0;
        rare_part = static_cast<double>(held) / static_cast<double>(rare_.size());
      }
      if (!common_.empty()) {
        std::size_t lacking = 0;
        for (const std::string& key : common_) lacking += object.contains(key) ? 0 : 1;
        common_part = static_cast<double>(lacking) / static_cast<double>(common_.size());
      }
      t3 = kStructureWeight * std::min(1.0, 0.5 * rare_part + 0.5 * common_part);
    }
    return std::clamp(t1 + t2 + t3, 0.0, 1.0);
  }

 private:
  std::size_t size_;
  std::size_t objects_ = 0;
  std::size_t min_len_ = 0, max_len_ = 0;
  std::map<std::string, std::size_t, std::less<>> key_counts_;
  std::map<std::pair<std::string, std::string>, std::size_t> value_counts_;
  std::set<std::string, std::less<>> common_, rare_;
};

std::vector<std::uint64_t> evenly_spaced(std::span<const json::Value> items, std::uint64_t start,
                                         std::uint64_t end, std::uint64_t count, AnchorSeen& seen, bool dedupe) {
  std::vector<std::uint64_t> out;
  const std::uint64_t span = end - start;
  if (count >= span) {
    for (std::uint64_t p = start; p < end; ++p) {
      if (admit_unique_item(dedupe, items, p, seen, false)) out.push_back(p);
    }
    return out;
  }
  const double step = static_cast<double>(span) / static_cast<double>(count + 1);
  for (std::uint64_t i = 1; i <= count; ++i) {
    const std::uint64_t p =
        std::min(end - 1, start + static_cast<std::uint64_t>(std::floor(step * static_cast<double>(i))));
    // The slot moves to the nearest admitted neighbour, or stays empty.
    const std::int64_t offsets[] = {0, 1, -1, 2, -2};
    for (std::int64_t d : offsets) {
      const std::int64_t q = static_cast<std::int64_t>(p) + d;
      if (q < static_cast<std::int64_t>(start) || q >= static_cast<std::int64_t>(end)) continue;
      if (admit_unique_item(dedupe, items, static_cast<std::uint64_t>(q), seen, false)) {
        out.push_back(static_cast<std::uint64_t>(q));
        break;
      }
    }
  }
  return out;
}

std::vector<std::uint64_t> scored_picks(std::span<const json::Value> items, std::uint64_t start,
                                        std::uint64_t end, std::uint64_t count, AnchorSeen& seen,
                                        std::uint64_t oversample, bool dedupe, std::span<const std::string> texts) {
  const std::uint64_t span = end - start;
  const std::uint64_t c = std::min(span, oversample * count);
  const double step = c == 0 ? 1.0 : static_cast<double>(span) / static_cast<double>(c + 1);
  std::vector<std::uint64_t> positions;
  for (std::uint64_t i = 1; i <= c; ++i) {
    const std::uint64_t p =
        std::min(end - 1, start + static_cast<std::uint64_t>(std::floor(step * static_cast<double>(i))));
    if (positions.empty() || positions.back() != p) positions.push_back(p);
  }
  struct Candidate {
    std::uint64_t position;
    double score;
  };
  std::vector<Candidate> candidates;
  const std::span<const json::Value> rows = items.subspan(start, span);
  if (span == 1) {
    if (!positions.empty() && admit_unique_item(dedupe, items, positions[0], seen, true)) {
      candidates.push_back({positions[0], kNonObjectScore});
    }
  } else {
    std::vector<std::uint64_t> admitted;
    std::vector<const json::Value*> rows_of_admitted;
    for (std::uint64_t p : positions) {
      if (!admit_unique_item(dedupe, items, p, seen, true)) continue;
      admitted.push_back(p);
      rows_of_admitted.push_back(&items[p]);
    }
    const Window window(rows, texts.size() == items.size() ? texts.subspan(start, span) : texts.first(0),
                        rows_of_admitted);
    for (std::uint64_t p : admitted) candidates.push_back({p, window.score(items[p])});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < candidates.size() && i < count; ++i) {
    if (admit_unique_item(dedupe, items, candidates[i].position, seen, false)) {
      out.push_back(candidates[i].position);
    }
  }
  return out;
}

}  // namespace

bool admit_unique_item(bool dedupe, std::span<const json::Value> items, std::uint64_t index, AnchorSeen& seen,
                       bool peek) {
  if (!dedupe) return true;
  if (index >= items.size()) return false;
  if (!items[index].is_object()) return true;
  std::string id = anchor_id(items[index]);
  if (seen.contains(id)) return false;
  if (!peek) seen.insert(std::move(id));
  return true;
}

std::vector<std::uint64_t> select_anchors_in_range(std::span<const json::Value> items, std::uint64_t start,
                                                   std::uint64_t end, std::uint64_t count, AnchorSeen& seen,
                                                   bool scored, std::uint64_t oversample, bool dedupe,
                                                   std::span<const std::string> row_texts) {
  if (end <= start || count == 0) return {};
  if (scored) return scored_picks(items, start, end, count, seen, oversample, dedupe, row_texts);
  return evenly_spaced(items, start, end, count, seen, dedupe);
}

AnchorCounts anchor_counts(const AnchorConfig& config, std::uint64_t keep, AnchorMode mode) {
  double f = 0.0, b = 0.0, m = 0.0;
  switch (mode) {
    case AnchorMode::Cluster:
      f = config.recency_front_weight;
      b = config.recency_back_weight;
      m = 1.0 - f - b;
      break;
    case AnchorMode::TimeSeries:
      f = kTimeSeriesFront;
      b = kTimeSeriesBack;
      m = kTimeSeriesMiddle;
      break;
    case AnchorMode::SmartSample:
      f = config.front_weight;
      b = config.back_weight;
      m = config.middle_weight;
      break;
  }
  const double total = (f + m) + b;
  double front_share = kDefaultFront, back_share = kDefaultBack;
  if (total != 0.0) {
    front_share = f / total;
    back_share = b / total;
  }
  const double k = static_cast<double>(keep);
  AnchorCounts counts;
  counts.front = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::max(0.0, std::floor(front_share * k))));
  counts.back = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::max(0.0, std::floor(back_share * k))));
  counts.middle = counts.front + counts.back <= keep ? keep - counts.front - counts.back : 0;
  if (counts.front + counts.back > keep) {
    const std::uint64_t excess = counts.front + counts.back - keep;
    counts.back = counts.back > excess ? std::max<std::uint64_t>(1, counts.back - excess) : 1;
  }
  return counts;
}

std::vector<std::uint64_t> select_anchor_indices(const AnchorConfig& config, std::span<const json::Value> items,
                                                 std::uint64_t target, AnchorMode mode,
                                                 std::span<const std::string> row_texts) {
  const std::uint64_t n = items.size();
  std::vector<std::uint64_t> out;
  if (n == 0) return out;
  if (n <= target) {
    for (std::uint64_t i = 0; i < n; ++i) out.push_back(i);
    return out;
  }
  const double fraction = std::floor(config.keep_fraction * static_cast<double>(target));
  const std::uint64_t by_fraction = fraction > 0.0 ? static_cast<std::uint64_t>(fraction) : 0;
  const std::uint64_t clamped = std::min(std::max(by_fraction, config.min_anchors), config.max_anchors);
  if (clamped == 0) return out;
  const std::uint64_t keep = std::min(n, clamped);
  const AnchorCounts counts = anchor_counts(config, keep, mode);

  AnchorSeen seen;
  const std::uint64_t front_end = std::min(n / 3, 2 * counts.front);
  const std::vector<std::uint64_t> front =
      select_anchors_in_range(items, 0, front_end, counts.front, seen, false, config.oversample, config.dedupe);
  const std::uint64_t back_start = std::max(2 * n / 3, n > 2 * counts.back ? n - 2 * counts.back : 0);
  const std::vector<std::uint64_t> back =
      select_anchors_in_range(items, back_start, n, counts.back, seen, false, config.oversample, config.dedupe);
  std::vector<std::uint64_t> middle;
  if (counts.middle > 0) {
    const std::uint64_t start = front.size();
    const std::uint64_t end = n - back.size();
    if (end > start) {
      middle = select_anchors_in_range(items, start, end, counts.middle, seen, config.scored_middle,
                                       config.oversample, config.dedupe, row_texts);
    }
  }
  out.insert(out.end(), front.begin(), front.end());
  out.insert(out.end(), back.begin(), back.end());
  out.insert(out.end(), middle.begin(), middle.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace nolvex::compression
