#include "engines/compression/smart_crusher/field_stats.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <deque>
#include <functional>

#include "engines/compression/smart_crusher/stats_math.hpp"
#include "json/write.hpp"
#include "text/unicode.hpp"

namespace nolvex::compression {
namespace {

constexpr std::string_view kNullText = "None";
constexpr std::string_view kNullField = "null";
constexpr std::string_view kTrueText = "True";
constexpr std::string_view kFalseText = "False";
constexpr std::string_view kJsonNull = "null";
constexpr std::string_view kJsonTrue = "true";
constexpr std::string_view kJsonFalse = "false";

// Change points compare the means of the five numbers before and from a position.
constexpr std::size_t kChangeWindow = 5;
constexpr std::size_t kMinChangeNumbers = 10;
constexpr std::uint64_t kChangeSpacing = 6;

constexpr std::size_t kScoreSampleElements = 50;
constexpr std::size_t kMinRankedNumbers = 5;
constexpr double kFallingShare = 0.7;
constexpr double kRankingBonus = 0.3;
constexpr std::size_t kFractionSample = 20;
constexpr double kFractionShare = 0.3;
constexpr double kFractionBonus = 0.1;
constexpr double kScoreThreshold = 0.4;
constexpr double kMaxConfidence = 0.95;

constexpr std::size_t kMinSequenceValues = 5;
constexpr double kMinGap = 0.5;
constexpr double kMaxGap = 2.0;
constexpr double kRegularGapShare = 0.8;
constexpr double kRisingShare = 0.7;

std::string_view field_type_name(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::Null: return "unknown";
    case json::Kind::Bool: return "boolean";
    case json::Kind::UInt:
    case json::Kind::Int:
    case json::Kind::Float: return "numeric";
    case json::Kind::String: return "string";
    case json::Kind::Array: return "array";
    case json::Kind::Object: return "object";
  }
  return "unknown";
}

bool finite_number(const json::Value& value, double& out) {
  if (!value.is_number()) return false;
  out = value.as_double();
  return std::isfinite(out);
}

std::vector<std::uint64_t> change_points(std::span<const double> x, double outlier_z) {
  std::vector<std::uint64_t> out;
  const std::optional<double> s = stddev(x);
  if (!s || !(*s > 0.0)) return out;
  const double threshold = *s * outlier_z;
  const std::size_t n = x.size();
  for (std::size_t i = kChangeWindow; i + kChangeWindow + 1 <= n; ++i) {
    const double before = mean(x.subspan(i - kChangeWindow, kChangeWindow)).value_or(0.0);
    const double after = mean(x.subspan(i, kChangeWindow)).value_or(0.0);
    if (!(std::fabs(after - before) > threshold)) continue;
    if (out.empty() || i >= out.back() + kChangeSpacing) out.push_back(i);
  }
  return out;
}

void numeric_summary(FieldStats& stats, const std::vector<double>& numbers, double outlier_z) {
  if (numbers.empty()) return;
  const auto [lo, hi] = std::minmax_element(numbers.begin(), numbers.end());
  const std::optional<double> m = mean(numbers);
  const std::optional<double> v = numbers.size() == 1 ? std::optional(0.0) : sample_variance(numbers);
  if (!m || !v || !std::isfinite(*lo) || !std::isfinite(*hi) || !std::isfinite(*m) || !std::isfinite(*v)) {
    stats.variance = 0.0;
    return;
  }
  stats.min = *lo;
  stats.max = *hi;
  stats.mean = *m;
  stats.variance = *v;
  if (numbers.size() >= kMinChangeNumbers) stats.change_points = change_points(numbers, outlier_z);
}

void append_field_value_text(const json::Value& value, std::string& out) {
  switch (value.kind()) {
    case json::Kind::Null: out.append(kNullText); return;
    case json::Kind::Bool: out.append(value.as_bool() ? kTrueText : kFalseText); return;
    case json::Kind::String: out.append(value.as_string()); return;
    default: json::write_compact(value, out); return;
  }
}

// The occurrences' own texts, when the index has them: the statistics then
// read those, which lie in row order in one text, and leave the parsed values
// (a pointer away each, spread over the whole parse) to the few that need
// them. A compact text's first byte tells its kind; only "null" may also be
// a number that has no JSON form.
bool has_texts(std::span<const FieldOccurrence> occurrences) {
  return !occurrences.empty() && !occurrences.front().text.empty();
}

bool is_null_occurrence(const FieldOccurrence& o) {
  if (!o.text.empty()) return o.text == kJsonNull && o.value->is_null();
  return o.value->is_null();
}

bool is_string_text(std::string_view text) { return text.front() == '"'; }

// How many distinct counting texts the occurrences (and `missing` absent
// rows, counted as null) hold, from the values themselves.
std::uint64_t distinct_from_values(std::span<const FieldOccurrence> occurrences, bool missing) {
  // Strings count under their own text; other texts are owned here.
  TextCounter texts(occurrences.size() + 1);
  std::deque<std::string> owned;
  std::string scratch;
  if (missing) texts.add(kNullText);
  for (const FieldOccurrence& o : occurrences) {
    if (o.value->is_string()) {
      texts.add(o.value->as_string());
    } else if (o.value->is_null()) {
      texts.add(kNullText);
    } else {
      // Written into a scratch buffer: most texts repeat and need no copy.
      scratch.clear();
      append_field_value_text(*o.value, scratch);
      if (!texts.find(scratch)) texts.add(owned.emplace_back(scratch));
    }
  }
  return texts.size();
}

// The same count from the occurrences' compact texts. Strings are counted by
// their compact text, which stands for their own text one to one; the other
// values by their counting text. A string and another value share a counting
// text exactly when the string's compact text is that text written as a string.
std::uint64_t distinct_from_texts(std::span<const FieldOccurrence> occurrences, bool missing) {
  TextCounter strings(occurrences.size()), others(occurrences.size() + 1);
  if (missing) others.add(kNullText);
  for (const FieldOccurrence& o : occurrences) {
    const std::string_view text = o.text;
    if (is_string_text(text)) {
      strings.add(text);
    } else if (text == kJsonNull) {
      // A number with no JSON form is written as null too, and counts so.
      others.add(o.value->is_null() ? kNullText : text);
    } else if (text == kJsonTrue) {
      others.add(kTrueText);
    } else if (text == kJsonFalse) {
      others.add(kFalseText);
    } else {
      others.add(text);
    }
  }
  std::uint64_t distinct = strings.size() + others.size();
  if (strings.size() == 0) return distinct;
  std::string quoted;
  for (std::size_t e = 0; e < others.size(); ++e) {
    quoted.clear();
    json::write_string(others.text(e), quoted);
    if (strings.find(quoted)) --distinct;
  }
  return distinct;
}

// A string's length in characters, from its compact text when that holds no
// escape (then it is the string between two quotes).
double string_length(const FieldOccurrence& o) {
  if (!o.text.empty() && o.text.find('\\') == std::string_view::npos) {
    return static_cast<double>(text::char_count(o.text) - 2);
  }
  return static_cast<double>(text::char_count(o.value->as_string()));
}

FieldStats field_stats_of(std::string_view name, std::uint64_t rows,
                          std::span<const FieldOccurrence> occurrences, double outlier_z) {
  FieldStats stats;
  stats.name = std::string(name);
  stats.count = rows;
  const json::Value* first = nullptr;
  for (const FieldOccurrence& o : occurrences) {
    if (!is_null_occurrence(o)) {
      first = o.value;
      break;
    }
  }
  if (first == nullptr) {
    stats.field_type = kNullField;
    stats.is_constant = true;
    return stats;
  }
  stats.field_type = field_type_name(*first);

  const bool texts = has_texts(occurrences);
  const bool missing = occurrences.size() < rows;
  stats.unique_count = texts ? distinct_from_texts(occurrences, missing) : distinct_from_values(occurrences, missing);
  stats.unique_ratio = rows == 0 ? 0.0 : static_cast<double>(stats.unique_count) / static_cast<double>(rows);
  stats.is_constant = stats.unique_count == 1;
  if (stats.is_constant) stats.constant_value = *first;

  if (stats.field_type == "numeric") {
    std::vector<double> numbers;
    double x = 0.0;
    for (const FieldOccurrence& o : occurrences) {
      if (finite_number(*o.value, x)) numbers.push_back(x);
    }
    numeric_summary(stats, numbers, outlier_z);
  } else if (stats.field_type == "string") {
    std::vector<double> lengths;
    for (const FieldOccurrence& o : occurrences) {
      if (texts ? is_string_text(o.text) : o.value->is_string()) lengths.push_back(string_length(o));
    }
    stats.avg_len = mean(lengths);
  }
  return stats;
}

// A signed 64-bit decimal integer: optional sign, then ASCII digits only.
std::optional<double> integer_text_value(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::string_view parse_text = text.front() == '+' ? text.substr(1) : text;
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(parse_text.data(), parse_text.data() + parse_text.size(), value);
  if (ec != std::errc() || ptr != parse_text.data() + parse_text.size()) return std::nullopt;
  return static_cast<double>(value);
}

std::optional<double> counter_string_value(std::string_view raw) {
  std::string_view text = text::trim(raw);
  if (text.empty()) return std::nullopt;
  if (text.find('_') == std::string_view::npos) return integer_text_value(text);
  if (text.front() == '_' || text.back() == '_' || text.find("__") != std::string_view::npos) {
    return std::nullopt;
  }
  std::string joined;
  for (char c : text) {
    if (c != '_') joined.push_back(c);
  }
  return integer_text_value(joined);
}

bool share_above(std::size_t part, std::size_t whole, double share) {
  return whole > 0 && static_cast<double>(part) / static_cast<double>(whole) > share;
}

}  // namespace

TextCounter::TextCounter(std::size_t expected)
    : slots_(std::bit_ceil(std::clamp<std::size_t>(2 * expected, 16, 4096))), mask_(slots_.size() - 1) {}

std::size_t TextCounter::slot_of(std::string_view text, std::size_t hash) const {
  for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
    const Slot& slot = slots_[i];
    if (slot.entry == 0 || (slot.hash == hash && entries_[slot.entry - 1].first == text)) return i;
  }
}

std::size_t TextCounter::add(std::string_view text) {
  const std::size_t hash = std::hash<std::string_view>{}(text);
  Slot& slot = slots_[slot_of(text, hash)];
  if (slot.entry != 0) {
    ++entries_[slot.entry - 1].second;
    return slot.entry - 1;
  }
  entries_.emplace_back(text, 1);
  slot = Slot{hash, entries_.size()};
  if (2 * entries_.size() > slots_.size()) grow();
  return entries_.size() - 1;
}

std::optional<std::size_t> TextCounter::find(std::string_view text) const {
  const Slot& slot = slots_[slot_of(text, std::hash<std::string_view>{}(text))];
  if (slot.entry == 0) return std::nullopt;
  return slot.entry - 1;
}

void TextCounter::grow() {
  std::vector<Slot> old(2 * slots_.size());
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.entry == 0) continue;
    std::size_t i = slot.hash & mask_;
    while (slots_[i].entry != 0) i = (i + 1) & mask_;
    slots_[i] = slot;
  }
}

FieldIndex FieldIndex::build(std::span<const json::Value> items, const RowTexts* texts) {
  FieldIndex index;
  // Rows usually repeat the key list of the row before; remembering where
  // each of its keys went spares most map lookups.
  std::vector<std::pair<std::string_view, std::vector<FieldOccurrence>*>> previous, current;
  for (std::size_t e = 0; e < items.size(); ++e) {
    if (!items[e].is_object()) continue;
    const std::uint64_t row = index.object_rows++;
    current.clear();
    const std::span<const std::string_view> value_texts =
        texts != nullptr ? texts->member_values(e) : std::span<const std::string_view>();
    std::size_t j = 0;
    for (const auto& [key, value] : items[e].as_object()) {
      std::vector<FieldOccurrence>* slot = nullptr;
      if (j < previous.size() && previous[j].first == key) {
        slot = previous[j].second;
      } else {
        slot = &index.fields[key];
      }
      slot->push_back(FieldOccurrence{e, row, &value, j < value_texts.size() ? value_texts[j] : std::string_view()});
      current.emplace_back(key, slot);
      ++j;
    }
    std::swap(previous, current);
  }
  return index;
}

FieldStatsMap collect_field_stats(const FieldIndex& index, double outlier_z) {
  FieldStatsMap out;
  for (const auto& [name, occurrences] : index.fields) {
    out.emplace_hint(out.end(), std::string(name),
                     field_stats_of(name, index.object_rows, occurrences, outlier_z));
  }
  return out;
}

FieldStatsMap collect_field_stats(std::span<const json::Value> items, double outlier_z) {
  return collect_field_stats(FieldIndex::build(items), outlier_z);
}

std::string field_value_text(const json::Value& value) {
  std::string out;
  append_field_value_text(value, out);
  return out;
}

std::string value_key_text(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::Bool: return value.as_bool() ? "true" : "false";
    case json::Kind::String: return std::string(value.as_string());
    default: return json::write_compact(value);
  }
}

bool value_count_order(const std::pair<std::string_view, std::uint64_t>& a,
                       const std::pair<std::string_view, std::uint64_t>& b) {
  if (a.second != b.second) return a.second > b.second;
  return a.first < b.first;
}

ScoreFieldCheck detect_score_field(const FieldStats& stats, std::span<const FieldOccurrence> occurrences) {
  if (stats.field_type != "numeric" || !stats.min || !stats.max) return {};
  const double lo = *stats.min, hi = *stats.max;
  auto within = [&](double a, double b) { return lo >= a && lo <= b && hi >= a && hi <= b; };
  double confidence = 0.0;
  if (within(0.0, 1.0)) {
    confidence = 0.4;
  } else if (within(0.0, 10.0)) {
    confidence = 0.3;
  } else if (within(0.0, 100.0)) {
    confidence = 0.25;
  } else if (lo >= -1.0 && hi <= 1.0) {
    confidence = 0.35;
  } else {
    return {};
  }

  std::vector<const json::Value*> sample;
  for (const FieldOccurrence& o : occurrences) {
    if (o.element >= kScoreSampleElements) break;
    sample.push_back(o.value);
  }
  if (looks_like_sequential_id(sample.size(), sample)) return {};

  std::vector<double> numbers;
  double x = 0.0;
  for (const FieldOccurrence& o : occurrences) {
    if (finite_number(*o.value, x)) numbers.push_back(x);
  }
  if (numbers.size() >= kMinRankedNumbers) {
    std::size_t falling = 0;
    for (std::size_t i = 1; i < numbers.size(); ++i) falling += numbers[i - 1] >= numbers[i] ? 1 : 0;
    if (share_above(falling, numbers.size() - 1, kFallingShare)) confidence += kRankingBonus;
  }
  const std::size_t m = std::min(kFractionSample, numbers.size());
  std::size_t fractions = 0;
  for (std::size_t i = 0; i < m; ++i) fractions += numbers[i] != std::trunc(numbers[i]) ? 1 : 0;
  if (share_above(fractions, m, kFractionShare)) confidence += kFractionBonus;
  return ScoreFieldCheck{confidence >= kScoreThreshold, std::min(confidence, kMaxConfidence)};
}

ScoreFieldCheck detect_score_field(const FieldStats& stats, std::span<const json::Value> items) {
  std::vector<FieldOccurrence> occurrences;
  std::uint64_t row = 0;
  for (std::size_t e = 0; e < items.size(); ++e) {
    if (!items[e].is_object()) continue;
    if (const json::Value* v = items[e].as_object().find(stats.name)) occurrences.push_back({e, row, v, {}});
    ++row;
  }
  return detect_score_field(stats, occurrences);
}

bool looks_like_sequential_id(std::uint64_t total, std::span<const json::Value* const> present) {
  if (total < kMinSequenceValues) return false;
  std::vector<double> numbers;
  bool saw_number = false;
  for (const json::Value* value : present) {
    if (value->is_number()) {
      numbers.push_back(value->as_double());
      saw_number = true;
    } else if (value->is_string()) {
      if (auto x = counter_string_value(value->as_string())) numbers.push_back(*x);
    }
  }
  if (numbers.size() < kMinSequenceValues || !saw_number) return false;

  std::vector<double> sorted = numbers;
  std::sort(sorted.begin(), sorted.end());
  std::vector<double> gaps;
  gaps.reserve(sorted.size() - 1);
  for (std::size_t i = 1; i < sorted.size(); ++i) gaps.push_back(sorted[i] - sorted[i - 1]);
  const std::optional<double> mean_gap = mean(gaps);
  if (!mean_gap || *mean_gap < kMinGap || *mean_gap > kMaxGap) return false;
  std::size_t regular = 0;
  for (double g : gaps) regular += (g >= kMinGap && g <= kMaxGap) ? 1 : 0;
  if (!share_above(regular, gaps.size(), kRegularGapShare)) return false;

  std::size_t rising = 0;
  for (std::size_t i = 1; i < numbers.size(); ++i) rising += numbers[i - 1] <= numbers[i] ? 1 : 0;
  return share_above(rising, numbers.size() - 1, kRisingShare);
}

bool looks_like_sequential_id(std::span<const json::Value> values) {
  std::vector<const json::Value*> present;
  present.reserve(values.size());
  for (const json::Value& v : values) present.push_back(&v);
  return looks_like_sequential_id(values.size(), present);
}

}  // namespace nolvex::compression
