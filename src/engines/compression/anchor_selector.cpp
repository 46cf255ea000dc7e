#include "engines/compression/anchor_selector.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "engines/compression/smart_crusher/canonical.hpp"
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

// Eight bytes from the middle of a text of at least eight. The scores compare
// a candidate's value with the same key's value in every row, mostly texts of
// one length that differ somewhere in the middle (ids, times): these settle
// most of them before the whole texts are compared.
std::uint64_t middle_word(std::string_view text) {
  std::uint64_t word;
  std::memcpy(&word, text.data() + (text.size() - 8) / 2, 8);
  return word;
}

// A text an occurrence may have to count, with its middle word at hand.
struct Wanted {
  std::string_view text;
  std::size_t size = std::string_view::npos;  // npos: no occurrence counts
  std::uint64_t middle = 0;

  Wanted() = default;
  explicit Wanted(std::string_view t) : text(t), size(t.size()), middle(t.size() >= 8 ? middle_word(t) : 0) {}
  // `x` is an occurrence's text of this size.
  bool is(std::string_view x) const { return (size < 8 || middle_word(x) == middle) && x == text; }
};

// The texts an occurrence must have to hold a value of the same counting
// text as a candidate's member (a string's own text, else the compact JSON).
// The occurrences' own compact texts are compared, which lie in row order in
// one text, instead of reading each value where it was parsed: a string's
// text is its compact text's unquoted form, so a string matches strings of
// the same compact text and the non-strings whose compact text is its own
// text, and a non-string the reverse. A compact text starts with a quote
// exactly when it is a string's, so one text equal to either of the two is of
// the kind that text stands for, and the lengths alone rule out most
// occurrences without reading their texts.
class SameText {
 public:
  // `scratch` holds `other` for a non-string and must outlive the target.
  SameText(const json::Value& value, std::string_view compact_text, std::string& scratch)
      : compact_(compact_text), scratch_(&scratch) {
    if (value.is_string()) {
      const std::string_view own = value.as_string();
      // A non-string's compact text is never empty and never starts with a quote.
      if (!own.empty() && own.front() != '"') other_ = Wanted(own);
    } else {
      // Its text as a string is written once an occurrence of that length
      // asks for it: most never do (a nested value's text, escaped whole).
      unwritten_ = compact_text;
      other_.size = json::string_literal_length(compact_text);
    }
  }
  bool matches(std::string_view text) {
    const std::size_t size = text.size();
    if (size == compact_.size && compact_.is(text)) return true;
    if (size != other_.size) return false;
    if (!unwritten_.empty()) {
      json::write_string(std::exchange(unwritten_, {}), *scratch_);
      other_ = Wanted(*scratch_);
    }
    return other_.is(text);
  }

 private:
  Wanted compact_;
  Wanted other_;  // the text the values of the other kind must have
  std::string_view unwritten_;
  std::string* scratch_;
};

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
    role_.assign(index.fields().size(), 0);
    for (std::size_t f = 0; f < index.fields().size(); ++f) {
      const std::size_t count = occurrences_in(index.fields()[f].occurrences, start, end).size();
      if (count == 0) continue;
      if (static_cast<double>(count) >= kCommonKeyShare * nw) {
        role_[f] |= kCommon;
        ++common_keys_;
      }
      if (static_cast<double>(count) < kRareKeyShare * nw) {
        role_[f] |= kRare;
        ++rare_keys_;
      }
    }
  }

  // The scores of the candidates at `positions`, in that order. A field's
  // occurrences are read once for every candidate holding it, not once per
  // candidate: on long arrays they and their texts are most of what the
  // scores read.
  std::vector<double> scores(std::span<const std::uint64_t> positions) const {
    // One count per member of each object candidate, in member order.
    std::vector<std::size_t> first_count(positions.size() + 1, 0);
    for (std::size_t c = 0; c < positions.size(); ++c) {
      const json::Value& candidate = items_[positions[c]];
      first_count[c + 1] = first_count[c] + (candidate.is_object() ? candidate.as_object().size() : 0);
    }
    std::vector<std::size_t> counts(first_count.back(), 0);
    struct Request {
      const IndexedField* field;
      std::size_t count;
      std::size_t candidate;
      std::size_t member;
    };
    std::vector<Request> requests;
    // Keys are unique within an object, so the rare and common keys a
    // candidate holds are counted over its own members.
    std::vector<KeysHeld> held(positions.size());
    for (std::size_t c = 0; c < positions.size(); ++c) {
      const json::Value& candidate = items_[positions[c]];
      if (!candidate.is_object()) continue;
      std::size_t j = 0;
      for (const auto& [key, value] : candidate.as_object()) {
        if (const IndexedField* field = index_.find(key)) {
          requests.push_back(Request{field, first_count[c] + j, c, j});
          const std::uint8_t role = role_[static_cast<std::size_t>(field - index_.fields().data())];
          held[c].rare += (role & kRare) != 0 ? 1 : 0;
          held[c].common += (role & kCommon) != 0 ? 1 : 0;
        }
        ++j;
      }
    }
    std::stable_sort(requests.begin(), requests.end(),
                     [](const Request& a, const Request& b) { return std::less<>()(a.field, b.field); });
    std::vector<SameText> targets;
    std::deque<std::string> scratch;
    for (std::size_t r = 0; r < requests.size();) {
      std::size_t group_end = r;
      while (group_end < requests.size() && requests[group_end].field == requests[r].field) ++group_end;
      targets.clear();
      for (std::size_t q = r; q < group_end; ++q) {
        const std::uint64_t position = positions[requests[q].candidate];
        const json::Member& member = items_[position].as_object()[requests[q].member];
        targets.emplace_back(member.second, texts_.member_values(position)[requests[q].member],
                             scratch.emplace_back());
      }
      for (const FieldOccurrence& o : occurrences_in(requests[r].field->occurrences, start_, end_)) {
        for (std::size_t q = r; q < group_end; ++q) counts[requests[q].count] += targets[q - r].matches(o.text) ? 1 : 0;
      }
      r = group_end;
    }
    std::vector<double> out;
    out.reserve(positions.size());
    for (std::size_t c = 0; c < positions.size(); ++c) {
      const std::span<const std::size_t> same =
          std::span<const std::size_t>(counts).subspan(first_count[c], first_count[c + 1] - first_count[c]);
      out.push_back(score(positions[c], same, held[c]));
    }
    return out;
  }

 private:
  // What a key is in the window: held by at least 80% of its objects, by
  // fewer than 20%, or neither.
  static constexpr std::uint8_t kCommon = 1;
  static constexpr std::uint8_t kRare = 2;
  struct KeysHeld {
    std::size_t rare = 0, common = 0;
  };

  // `same` holds, per member of the candidate, how many rows of the window
  // hold the same counting text under its key; `held`, how many of the
  // window's rare and common keys the candidate holds.
  double score(std::uint64_t position, std::span<const std::size_t> same, KeysHeld held) const {
    const json::Value& candidate = items_[position];
    if (!candidate.is_object()) return kNonObjectScore;
    const auto& object = candidate.as_object();
    double t1 = kEmptyRarity;
    if (!object.empty()) {
      double sum = -0.0;
      for (std::size_t c : same) sum += 1.0 - static_cast<double>(c) / static_cast<double>(size_);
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
      if (rare_keys_ != 0) rare_part = static_cast<double>(held.rare) / static_cast<double>(rare_keys_);
      if (common_keys_ != 0) {
        common_part = static_cast<double>(common_keys_ - held.common) / static_cast<double>(common_keys_);
      }
      t3 = kStructureWeight * std::min(1.0, 0.5 * rare_part + 0.5 * common_part);
    }
    return std::clamp(t1 + t2 + t3, 0.0, 1.0);
  }

  std::span<const json::Value> items_;
  std::uint64_t start_, end_;
  const RowTexts& texts_;
  const FieldIndex& index_;
  std::size_t size_;
  std::size_t objects_ = 0;
  std::size_t min_len_ = 0, max_len_ = 0;
  std::vector<std::uint8_t> role_;  // per field of the index
  std::size_t common_keys_ = 0, rare_keys_ = 0;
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
    std::vector<std::uint64_t> admitted;
    for (std::uint64_t p : positions) {
      if (admit_unique_item(dedupe, items, p, seen, true, texts)) admitted.push_back(p);
    }
    const std::vector<double> scores = Window(items, start, end, *inputs.texts, *inputs.index).scores(admitted);
    for (std::size_t i = 0; i < admitted.size(); ++i) candidates.push_back({admitted[i], scores[i]});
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
  // An object's anchor key is its compact text. It is kept as a copy: the
  // texts may be a scored range's own, gone before the selection ends.
  std::string own;
  const std::string_view key = texts != nullptr ? texts->rows()[index] : (own = anchor_key(items[index]));
  if (peek) return !seen.contains(key);
  return seen.insert_copy(key);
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
