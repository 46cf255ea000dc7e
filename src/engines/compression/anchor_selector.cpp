#include "engines/compression/anchor_selector.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "engines/compression/smart_crusher/canonical.hpp"
#include "hash/content_hash.hpp"
#include "json/write.hpp"
#include "support/panic.hpp"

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

// The occurrences of a field that fall in rows [start, end).
std::span<const FieldOccurrence> occurrences_in(std::span<const FieldOccurrence> all, std::uint64_t start,
                                               std::uint64_t end) {
  const auto by_element = [](const FieldOccurrence& o, std::uint64_t e) { return o.element < e; };
  const auto first = std::lower_bound(all.begin(), all.end(), start, by_element);
  const auto last = std::lower_bound(first, all.end(), end, by_element);
  return all.subspan(static_cast<std::size_t>(first - all.begin()), static_cast<std::size_t>(last - first));
}

// Equal texts. The scores compare a candidate's value with the same key's
// value in every row, mostly texts of one length that differ somewhere in
// the middle (ids, times): eight bytes from there settle most of them.
bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() >= 8) {
    const std::size_t mid = (a.size() - 8) / 2;
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + mid, 8);
    std::memcpy(&y, b.data() + mid, 8);
    if (x != y) return false;
  }
  return a == b;
}

// How many occurrences hold a value of the same counting text as `value`
// (a string's own text, else the compact JSON), whose compact JSON is
// `compact`. The occurrences' own compact texts are compared, which lie in
// row order in one text, instead of reading each value where it was parsed:
// a string's text is its compact text's unquoted form, so a string matches
// strings of the same compact text and the non-strings whose compact text is
// its own text, and a non-string the reverse.
std::size_t same_text_count(std::span<const FieldOccurrence> occurrences, const json::Value& value,
                            std::string_view compact, std::string& scratch) {
  std::string_view other;  // the text the values of the other kind must have
  if (value.is_string()) {
    other = value.as_string();
  } else {
    scratch.clear();
    json::write_string(compact, scratch);
    other = scratch;
  }
  const bool string_value = value.is_string();
  std::size_t count = 0;
  for (const FieldOccurrence& o : occurrences) {
    const std::string_view x = o.text;
    const bool string_occurrence = !x.empty() && x.front() == '"';
    count += same_text(x, string_occurrence == string_value ? compact : other) ? 1 : 0;
  }
  return count;
}

// What the scores compare a candidate with: the rows [start, end) of the
// items. Counts come from the field index, texts and lengths from the
// items' texts, so nothing is written or looked up per row and member.
class Window {
 public:
  Window(std::span<const json::Value> items, std::uint64_t start, std::uint64_t end, const RowTexts& texts,
         const FieldIndex& index)
      : items_(items), start_(start), end_(end), texts_(texts), index_(index), size_(end - start) {
    NOLVEX_ASSERT(index.fields().empty() || !index.fields().front().occurrences.front().text.empty(),
                  "anchor scores need a field index built with the rows' texts");
    bool first = true;
    for (std::uint64_t r = start; r < end; ++r) {
      if (!items[r].is_object()) continue;
      ++objects_;
      const std::size_t length = texts.rows()[r].size();
      min_len_ = first ? length : std::min(min_len_, length);
      max_len_ = first ? length : std::max(max_len_, length);
      first = false;
    }
    const double nw = static_cast<double>(objects_);
    for (const auto& [key, all] : index.fields()) {
      const std::size_t count = occurrences_in(all, start, end).size();
      if (count == 0) continue;
      if (static_cast<double>(count) >= kCommonKeyShare * nw) common_.push_back(key);
      if (static_cast<double>(count) < kRareKeyShare * nw) rare_.push_back(key);
    }
  }

  double score(std::uint64_t position) const {
    const json::Value& candidate = items_[position];
    if (!candidate.is_object()) return kNonObjectScore;
    const auto& object = candidate.as_object();
    double t1 = kEmptyRarity;
    if (!object.empty()) {
      double sum = -0.0;
      std::string scratch;
      const std::span<const std::string_view> compact = texts_.member_values(position);
      std::size_t j = 0;
      for (const auto& [key, value] : object) {
        std::size_t c = 0;
        if (const IndexedField* field = index_.find(key)) {
          c = same_text_count(occurrences_in(field->occurrences, start_, end_), value, compact[j], scratch);
        }
        ++j;
        sum += 1.0 - static_cast<double>(c) / static_cast<double>(size_);
      }
      t1 = kRarityWeight * (sum / static_cast<double>(object.size()));
    }
    double t2 = kFlatSize;
    if (objects_ >= 2 && min_len_ != max_len_) {
      const double length = static_cast<double>(texts_.rows()[position].size());
      t2 = kSizeWeight * (length - static_cast<double>(min_len_)) /
           static_cast<double>(max_len_ - min_len_);
    }
    double t3 = kFlatStructure;
    if (objects_ >= 2) {
      double rare_part = 0.0, common_part = 0.0;
      if (!rare_.empty()) {
        std::size_t held = 0;
        for (std::string_view key : rare_) held += object.contains(key) ? 1 : 0;
        rare_part = static_cast<double>(held) / static_cast<double>(rare_.size());
      }
      if (!common_.empty()) {
        std::size_t lacking = 0;
        for (std::string_view key : common_) lacking += object.contains(key) ? 0 : 1;
        common_part = static_cast<double>(lacking) / static_cast<double>(common_.size());
      }
      t3 = kStructureWeight * std::min(1.0, 0.5 * rare_part + 0.5 * common_part);
    }
    return std::clamp(t1 + t2 + t3, 0.0, 1.0);
  }

 private:
  std::span<const json::Value> items_;
  std::uint64_t start_, end_;
  const RowTexts& texts_;
  const FieldIndex& index_;
  std::size_t size_;
  std::size_t objects_ = 0;
  std::size_t min_len_ = 0, max_len_ = 0;
  std::vector<std::string_view> common_, rare_;
};

std::vector<std::uint64_t> evenly_spaced(std::span<const json::Value> items, std::uint64_t start,
                                         std::uint64_t end, std::uint64_t count, AnchorSeen& seen, bool dedupe,
                                         const RowTexts* texts) {
  std::vector<std::uint64_t> out;
  const std::uint64_t span = end - start;
  if (count >= span) {
    for (std::uint64_t p = start; p < end; ++p) {
      if (admit_unique_item(dedupe, items, p, seen, false, texts)) out.push_back(p);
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
      if (admit_unique_item(dedupe, items, static_cast<std::uint64_t>(q), seen, false, texts)) {
        out.push_back(static_cast<std::uint64_t>(q));
        break;
      }
    }
  }
  return out;
}

std::vector<std::uint64_t> scored_picks(std::span<const json::Value> items, std::uint64_t start,
                                        std::uint64_t end, std::uint64_t count, AnchorSeen& seen,
                                        std::uint64_t oversample, bool dedupe, AnchorInputs inputs) {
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
  // Without the caller's texts and index the items get their own, once.
  std::optional<RowTexts> own_texts;
  std::optional<FieldIndex> own_index;
  if (span > 1 && (inputs.texts == nullptr || inputs.index == nullptr)) {
    own_texts.emplace(items);
    own_index = FieldIndex::build(items, &*own_texts);
    inputs = AnchorInputs{&*own_texts, &*own_index};
  }
  const RowTexts* texts = inputs.texts;
  if (span == 1) {
    if (!positions.empty() && admit_unique_item(dedupe, items, positions[0], seen, true, texts)) {
      candidates.push_back({positions[0], kNonObjectScore});
    }
  } else {
    const Window window(items, start, end, *inputs.texts, *inputs.index);
    for (std::uint64_t p : positions) {
      if (admit_unique_item(dedupe, items, p, seen, true, texts)) candidates.push_back({p, window.score(p)});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < candidates.size() && i < count; ++i) {
    if (admit_unique_item(dedupe, items, candidates[i].position, seen, false, texts)) {
      out.push_back(candidates[i].position);
    }
  }
  return out;
}

}  // namespace

bool admit_unique_item(bool dedupe, std::span<const json::Value> items, std::uint64_t index, AnchorSeen& seen,
                       bool peek, const RowTexts* texts) {
  if (!dedupe) return true;
  if (index >= items.size()) return false;
  if (!items[index].is_object()) return true;
  // An object's anchor key is its compact text.
  std::string id = texts != nullptr ? hash::content_hash16(texts->rows()[index]) : anchor_id(items[index]);
  if (seen.contains(id)) return false;
  if (!peek) seen.insert(std::move(id));
  return true;
}

std::vector<std::uint64_t> select_anchors_in_range(std::span<const json::Value> items, std::uint64_t start,
                                                   std::uint64_t end, std::uint64_t count, AnchorSeen& seen,
                                                   bool scored, std::uint64_t oversample, bool dedupe,
                                                   AnchorInputs inputs) {
  if (end <= start || count == 0) return {};
  if (scored) return scored_picks(items, start, end, count, seen, oversample, dedupe, inputs);
  return evenly_spaced(items, start, end, count, seen, dedupe, inputs.texts);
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
                                                 std::uint64_t target, AnchorMode mode, AnchorInputs inputs) {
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
      select_anchors_in_range(items, 0, front_end, counts.front, seen, false, config.oversample, config.dedupe, inputs);
  const std::uint64_t back_start = std::max(2 * n / 3, n > 2 * counts.back ? n - 2 * counts.back : 0);
  const std::vector<std::uint64_t> back =
      select_anchors_in_range(items, back_start, n, counts.back, seen, false, config.oversample, config.dedupe, inputs);
  std::vector<std::uint64_t> middle;
  if (counts.middle > 0) {
    const std::uint64_t start = front.size();
    const std::uint64_t end = n - back.size();
    if (end > start) {
      middle = select_anchors_in_range(items, start, end, counts.middle, seen, config.scored_middle,
                                       config.oversample, config.dedupe, inputs);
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
