#include "engines/compression/smart_crusher/field_stats.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <utility>

#include "engines/compression/smart_crusher/key_numbers.hpp"
#include "engines/compression/smart_crusher/stats_math.hpp"
#include "hash/table_hash.hpp"
#include "json/bytes.hpp"
#include "json/write.hpp"
#include "support/panic.hpp"
#include "support/words.hpp"
#include "text/unicode.hpp"

namespace nolvex::compression {
namespace {

constexpr std::string_view kNullText = "None";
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

constexpr std::string_view kTypeNames[] = {"null", "boolean", "numeric", "string", "array", "object"};

FieldType field_type_of(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::Null: return FieldType::Null;
    case json::Kind::Bool: return FieldType::Boolean;
    case json::Kind::UInt:
    case json::Kind::Int:
    case json::Kind::Float: return FieldType::Numeric;
    case json::Kind::String: return FieldType::String;
    case json::Kind::Array: return FieldType::Array;
    case json::Kind::Object: return FieldType::Object;
  }
  return FieldType::Null;
}

bool finite_number(const json::Value& value, double& out) {
  if (!value.is_number()) return false;
  out = value.as_double();
  return std::isfinite(out);
}

// The mean of the window of numbers from `at`, as mean() finds it, and 0
// where that finds none: written out, as the change points take one per
// position of every numeric field.
double window_mean(const double* at) {
  double sum = -0.0;
  for (std::size_t k = 0; k < kChangeWindow; ++k) sum += at[k];
  const double result = sum / static_cast<double>(kChangeWindow);
  return std::isfinite(result) ? result : 0.0;
}

// `out` receives the change points; `s` is the numbers' standard deviation.
// The window before a position is the window after the position a window
// earlier, so each window's mean is taken once and kept for that long.
void change_points(std::span<const double> x, double s, double outlier_z, std::vector<std::uint64_t>& out) {
  if (!(s > 0.0)) return;
  const double threshold = s * outlier_z;
  const std::size_t n = x.size();
  std::array<double, kChangeWindow> before{};  // the means of the last windows, by position mod the window
  for (std::size_t i = 0; i < kChangeWindow && i + kChangeWindow <= n; ++i) before[i] = window_mean(x.data() + i);
  for (std::size_t i = kChangeWindow; i + kChangeWindow + 1 <= n; ++i) {
    const double after = window_mean(x.data() + i);
    const double mean_before = std::exchange(before[i % kChangeWindow], after);
    if (!(std::fabs(after - mean_before) > threshold)) continue;
    if (out.empty() || i >= out.back() + kChangeSpacing) out.push_back(i);
  }
}

void numeric_summary(FieldStats& stats, const std::vector<double>& numbers, double outlier_z,
                     std::vector<std::uint64_t>& points) {
  if (numbers.empty()) return;
  const auto [lo, hi] = std::minmax_element(numbers.begin(), numbers.end());
  const std::optional<double> m = mean(numbers);
  const std::optional<double> v = numbers.size() == 1 ? std::optional(0.0) : sample_variance(numbers, m);
  if (!m || !v || !std::isfinite(*lo) || !std::isfinite(*hi) || !std::isfinite(*m) || !std::isfinite(*v)) {
    stats.set_variance(0.0);
    return;
  }
  stats.set_numbers(*lo, *hi, *m, *v);
  // The standard deviation is the root of that same variance.
  if (numbers.size() >= kMinChangeNumbers) change_points(numbers, std::sqrt(*v), outlier_z, points);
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

// A field's occurrences lie wherever their rows do, spread over the whole
// input, and each is read once: a pass over a field asks for the text and
// the value of an occurrence a few places ahead while it reads this one.
constexpr std::size_t kPrefetchAhead = 8;

void prefetch_ahead(std::span<const FieldOccurrence> occurrences, std::size_t i) {
  if (i + kPrefetchAhead >= occurrences.size()) return;
  const FieldOccurrence& o = occurrences[i + kPrefetchAhead];
  if (!o.text.empty()) __builtin_prefetch(o.text.data());
  __builtin_prefetch(o.value);
}

// How many distinct counting texts the occurrences (and `missing` absent
// rows, counted as null) hold, from the values themselves. `also` sees each
// occurrence on the way, so the other figures need no pass of their own.
template <typename Also>
std::uint64_t distinct_from_values(std::span<const FieldOccurrence> occurrences, bool missing, TextCounter& texts,
                                   Also&& also) {
  // Strings count under their own text; other texts are owned here.
  texts.clear(occurrences.size() + 1);
  std::deque<std::string> owned;
  std::string scratch;
  if (missing) texts.add(kNullText);
  for (std::size_t i = 0; i < occurrences.size(); ++i) {
    prefetch_ahead(occurrences, i);
    const FieldOccurrence& o = occurrences[i];
    also(o);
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

// The distinct texts of a field of a few values, held in a row and compared
// one by one: arrays of many key sets have hundreds of fields of a handful of
// values each, and for those a hash per value and two tables to clear per
// field cost more than the comparisons.
class FewDistinct {
 public:
  // The absent rows' null comes on top of one text per occurrence.
  static constexpr std::size_t kMaxOccurrences = 16;

  void clear(std::size_t) { size_ = 0; }
  void add(std::string_view text) {
    const std::uint64_t lead = lead_of(text);
    if (find(text, lead)) return;
    leads_[size_] = lead;
    texts_[size_++] = text;
  }
  std::optional<std::size_t> find(std::string_view text) const { return find(text, lead_of(text)); }
  std::size_t size() const { return size_; }
  std::string_view text(std::size_t entry) const { return texts_[entry]; }

 private:
  // Up to eight bytes of the text that, with its length, tell it from every
  // other text of at most eight bytes: a text is compared with few others
  // for more than a word and its length.
  static std::uint64_t lead_of(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n >= 8) return words::load<std::uint64_t>(p);
    if (n >= 4) return words::load<std::uint32_t>(p) | std::uint64_t{words::load<std::uint32_t>(p + n - 4)} << 32;
    if (n == 0) return 0;
    const auto byte = [](char c) { return std::uint64_t{static_cast<unsigned char>(c)}; };
    return byte(p[0]) | byte(p[n / 2]) << 8 | byte(p[n - 1]) << 16;
  }
  std::optional<std::size_t> find(std::string_view text, std::uint64_t lead) const {
    const std::size_t n = text.size();
    for (std::size_t e = 0; e < size_; ++e) {
      if (leads_[e] == lead && texts_[e].size() == n && (n <= 8 || words::same_text(texts_[e], text))) return e;
    }
    return std::nullopt;
  }

  std::array<std::uint64_t, kMaxOccurrences + 1> leads_;
  std::array<std::string_view, kMaxOccurrences + 1> texts_;
  std::size_t size_ = 0;
};

// The same count from the occurrences' compact texts. Strings are counted by
// their compact text, which stands for their own text one to one; the other
// values by their counting text. A string and another value share a counting
// text exactly when the string's compact text is that text written as a string.
template <typename Counter, typename Also>
std::uint64_t distinct_from_texts(std::span<const FieldOccurrence> occurrences, bool missing, Counter& strings,
                                  Counter& others, Also&& also) {
  strings.clear(occurrences.size());
  others.clear(occurrences.size() + 1);
  if (missing) others.add(kNullText);
  std::size_t longest_string = 0;
  // The byte after the opening quote of every string counted.
  std::bitset<256> string_starts;
  for (std::size_t i = 0; i < occurrences.size(); ++i) {
    prefetch_ahead(occurrences, i);
    const FieldOccurrence& o = occurrences[i];
    also(o);
    const std::string_view text = o.text;
    // Only texts that start as a literal does can be one.
    const char first = text.front();
    if (first == '"') {
      strings.add(text);
      longest_string = std::max(longest_string, text.size());
      string_starts.set(static_cast<unsigned char>(text[1]));
    } else if (first == 'n' && text == kJsonNull) {
      // A number with no JSON form is written as null too, and counts so.
      others.add(o.value->is_null() ? kNullText : text);
    } else if (first == 't' && text == kJsonTrue) {
      others.add(kTrueText);
    } else if (first == 'f' && text == kJsonFalse) {
      others.add(kFalseText);
    } else {
      others.add(text);
    }
  }
  std::uint64_t distinct = strings.size() + others.size();
  if (strings.size() == 0) return distinct;
  std::string quoted;
  for (std::size_t e = 0; e < others.size(); ++e) {
    // Written as a string, a text takes its quotes and at least its own
    // bytes: one longer than every string counted matches none, and such
    // texts (a nested object's, mostly) are not written again. Nor is one
    // whose first written byte starts no string counted.
    const std::string_view other = others.text(e);
    if (other.size() + 2 > longest_string) continue;
    const auto lead = static_cast<unsigned char>(other.front());
    if (!string_starts.test(json::detail::byte_is_special(lead) ? '\\' : lead)) continue;
    quoted.clear();
    json::write_string(others.text(e), quoted);
    if (strings.find(quoted)) --distinct;
  }
  return distinct;
}

// A string's length in characters, from its compact text when that holds no
// escape (then it is the string between two quotes). `plain` says that no
// text of the occurrences holds an escape or a byte past ASCII: each length
// is then its text's bytes between the quotes.
double string_length(const FieldOccurrence& o, bool plain) {
  if (plain) return static_cast<double>(o.text.size() - 2);
  if (!o.text.empty() && o.text.find('\\') == std::string_view::npos) {
    return static_cast<double>(text::char_count(o.text) - 2);
  }
  return static_cast<double>(text::char_count(o.value->as_string()));
}

// Whether the index's whole text holds no escape and no byte past ASCII,
// found once, when a string field first asks: the string lengths then need
// no look at each string.
class PlainTexts {
 public:
  explicit PlainTexts(std::string_view whole) : whole_(whole) {}
  bool all_plain() {
    if (!known_) {
      plain_ = whole_.find('\\') == std::string_view::npos && text::is_ascii(whole_);
      known_ = true;
    }
    return plain_;
  }

 private:
  std::string_view whole_;
  bool known_ = false, plain_ = false;
};

// The working storage of one field's statistics, kept from field to field:
// an array with a key per row would otherwise allocate it once per row.
struct FieldScratch {
  TextCounter strings{0}, others{0};
  FewDistinct few_strings, few_others;
  // A numeric field's finite numbers or a string field's string lengths.
  std::vector<double> figures;
  // The field's change points.
  std::vector<std::uint64_t> points;
};

// `scratch.points` receives the field's change points.
FieldStats field_stats_of(std::string_view name, std::uint64_t rows, std::span<const FieldOccurrence> occurrences,
                          double outlier_z, FieldScratch& scratch, PlainTexts& plain) {
  std::vector<std::uint64_t>& points = scratch.points;
  points.clear();
  FieldStats stats;
  stats.name = name;
  const json::Value* first = nullptr;
  for (const FieldOccurrence& o : occurrences) {
    if (!is_null_occurrence(o)) {
      first = o.value;
      break;
    }
  }
  if (first == nullptr) {
    stats.field_type = FieldType::Null;
    stats.is_constant = true;
    return stats;
  }
  stats.field_type = field_type_of(*first);

  const bool texts = has_texts(occurrences);
  const bool plain_texts = texts && stats.field_type == FieldType::String && plain.all_plain();
  const bool missing = occurrences.size() < rows;
  // A numeric field's finite numbers or a string field's string lengths, in
  // occurrence order, gathered while the values are counted.
  std::vector<double>& figures = scratch.figures;
  figures.clear();
  bool non_finite = false;
  const auto gather = [&](const FieldOccurrence& o) {
    if (stats.field_type == FieldType::Numeric) {
      double x = 0.0;
      if (finite_number(*o.value, x)) {
        figures.push_back(x);
      } else if (o.value->is_number()) {
        non_finite = true;
      }
    } else if (stats.field_type == FieldType::String) {
      if (texts ? is_string_text(o.text) : o.value->is_string()) figures.push_back(string_length(o, plain_texts));
    }
  };
  if (!texts) {
    stats.unique_count = distinct_from_values(occurrences, missing, scratch.others, gather);
  } else if (occurrences.size() <= FewDistinct::kMaxOccurrences) {
    stats.unique_count = distinct_from_texts(occurrences, missing, scratch.few_strings, scratch.few_others, gather);
  } else {
    stats.unique_count = distinct_from_texts(occurrences, missing, scratch.strings, scratch.others, gather);
  }
  stats.unique_ratio = rows == 0 ? 0.0 : static_cast<double>(stats.unique_count) / static_cast<double>(rows);
  stats.is_constant = stats.unique_count == 1;
  if (stats.is_constant) stats.constant_value = first;

  if (stats.field_type == FieldType::Numeric) {
    numeric_summary(stats, figures, outlier_z, points);
    if (!non_finite && stats.min()) stats.set_finite_only();
  } else if (stats.field_type == FieldType::String) {
    if (const std::optional<double> length = mean(figures)) stats.set_avg_len(*length);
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

namespace {

std::size_t first_table_size(std::size_t expected) {
  return std::bit_ceil(std::clamp<std::size_t>(2 * expected, 16, 4096));
}

}  // namespace

TextCounter::TextCounter(std::size_t expected) : slots_(first_table_size(expected)), mask_(slots_.size() - 1) {}

void TextCounter::clear(std::size_t expected) {
  for (const std::uint32_t i : placed_) slots_[i] = Slot{};
  placed_.clear();
  entries_.clear();
  const std::size_t size = first_table_size(expected);
  if (slots_.size() < size) slots_.resize(size);
  mask_ = size - 1;
}

void TextCounter::grow() {
  const std::size_t size = 2 * (mask_ + 1);
  NOLVEX_ASSERT(size <= (std::size_t{1} << 32), "a text table past 2^32 slots");
  std::vector<Slot> old;
  old.reserve(placed_.size());
  for (const std::uint32_t i : placed_) {
    old.push_back(slots_[i]);
    slots_[i] = Slot{};
  }
  if (slots_.size() < size) slots_.resize(size);
  mask_ = size - 1;
  for (const Slot& slot : old) {
    std::size_t i = nolvex::hash::table_hash(entries_[slot.entry - 1].first) & mask_;
    while (slots_[i].entry != 0) i = (i + 1) & mask_;
    slots_[i] = slot;
    placed_[slot.entry - 1] = static_cast<std::uint32_t>(i);
  }
}

std::string_view field_type_name(FieldType type) { return kTypeNames[static_cast<std::size_t>(type)]; }

void FieldStats::set_numbers(double min, double max, double mean, double variance) {
  min_ = min;
  max_ = max;
  mean_ = mean;
  variance_ = variance;
  known_ = kRange | kVariance;
}

bool FieldStats::may_lie_beyond(double distance) const {
  if (!known(kRange) || !known(kFiniteOnly)) return true;
  return std::fabs(min_ - mean_) > distance || std::fabs(max_ - mean_) > distance;
}

void FieldStats::set_variance(double variance) {
  variance_ = variance;
  known_ = kVariance;
}

void FieldStats::set_avg_len(double length) {
  mean_ = length;
  known_ = kAvgLen;
}

const FieldStats* FieldStatsTable::find(std::string_view name) const {
  const auto it = std::lower_bound(fields_.begin(), fields_.end(), name,
                                   [](const FieldStats& f, std::string_view n) { return f.name < n; });
  return it != fields_.end() && it->name == name ? &*it : nullptr;
}

const FieldStats& FieldStatsTable::at(std::string_view name) const {
  const FieldStats* found = find(name);
  NOLVEX_ASSERT(found != nullptr, "no statistics for the field asked for");
  return *found;
}

std::span<const std::uint64_t> FieldStatsTable::change_points(const FieldStats& field) const {
  NOLVEX_ASSERT(&field >= fields_.data() && &field < fields_.data() + fields_.size(),
                "change points asked for a field of another table");
  const std::size_t f = static_cast<std::size_t>(&field - fields_.data());
  const auto it = std::lower_bound(change_runs_.begin(), change_runs_.end(), f,
                                   [](const ChangeRun& run, std::size_t x) { return run.field < x; });
  if (it == change_runs_.end() || it->field != f) return {};
  return std::span<const std::uint64_t>(change_points_).subspan(it->begin, it->end - it->begin);
}

void FieldStatsTable::push_back(FieldStats stats, std::span<const std::uint64_t> points) {
  NOLVEX_ASSERT(fields_.empty() || fields_.back().name < stats.name, "field statistics out of key order");
  fields_.push_back(stats);
  if (points.empty()) return;
  const std::size_t begin = change_points_.size();
  change_points_.insert(change_points_.end(), points.begin(), points.end());
  change_runs_.push_back(ChangeRun{fields_.size() - 1, begin, change_points_.size()});
}

namespace {

// The key number of every member, in row order, and how many members hold
// each key, from the rows themselves. Rows usually repeat the key list of the
// row before, so a key is first compared with the one at its place there
// before it is looked up: key with key, which for short keys is two words
// either way.
void number_members(std::span<const json::Value> items, KeyNumbers& numbers, std::vector<std::uint32_t>& member_keys,
                    std::vector<std::size_t>& counts) {
  std::size_t previous_start = 0;
  std::span<const json::Member> previous;
  for (const json::Value& item : items) {
    if (!item.is_object()) continue;
    const std::size_t start = member_keys.size();
    std::size_t j = 0;
    for (const auto& [key, value] : item.as_object()) {
      std::uint32_t n = 0;
      if (j < previous.size() && previous[j].first == key) {
        n = member_keys[previous_start + j];
      } else {
        const auto [number, is_new] = numbers.add(key);
        n = number;
        if (is_new) counts.push_back(0);
      }
      ++counts[n];
      member_keys.push_back(n);
      ++j;
    }
    previous_start = start;
    previous = item.as_object().members();
  }
}

}  // namespace

FieldIndex FieldIndex::build(std::span<const json::Value> items, const RowTexts* texts, const KeyShapes* shapes) {
  FieldIndex index;
  // Without shapes, the key number of every member in row order.
  std::vector<std::uint32_t> member_keys;
  std::vector<std::size_t> counts;
  std::vector<std::uint32_t> order;
  std::optional<KeyNumbers> own;
  const KeyNumbers* numbers = nullptr;
  if (shapes != nullptr) {
    index.object_rows_ = items.size();
    counts.assign(shapes->members().begin(), shapes->members().end());
    numbers = &shapes->numbers();
    order.assign(shapes->byte_order().begin(), shapes->byte_order().end());
  } else {
    for (const json::Value& item : items) index.object_rows_ += item.is_object() ? 1 : 0;
    numbers = &own.emplace(64);
    number_members(items, *own, member_keys, counts);
    order = own->byte_order();
  }

  // The keys in byte order; from here on each key's count becomes the place
  // of its block's next occurrence.
  index.fields_.reserve(order.size());
  std::size_t offset = 0;
  for (std::uint32_t n : order) {
    index.fields_.push_back(IndexedField{numbers->key(n), {}});
    offset += std::exchange(counts[n], offset);
  }

  if (texts != nullptr) index.whole_text_ = texts->whole();
  const std::size_t members = offset;
  FieldOccurrence* const block = members == 0 ? nullptr : std::allocator<FieldOccurrence>().allocate(members);
  index.occurrences_ = std::unique_ptr<FieldOccurrence[], ReleaseBlock>(block, ReleaseBlock{members});
  // Row e's members, whose key numbers are `keys` in member order.
  const auto place = [&](std::size_t e, const std::uint32_t* keys) {
    const std::span<const std::string_view> value_texts =
        texts != nullptr ? texts->member_values(e) : std::span<const std::string_view>();
    std::size_t j = 0;
    for (const auto& [key, value] : items[e].as_object()) {
      // Every place of the block is taken by exactly one member.
      std::construct_at(block + counts[keys[j]]++,
                        FieldOccurrence{e, &value, j < value_texts.size() ? value_texts[j] : std::string_view()});
      ++j;
    }
  };
  if (shapes != nullptr) {
    // The rows of a run share one list of key numbers.
    std::size_t e = 0;
    for (std::size_t run = 0; run < shapes->runs().size(); ++run) {
      const std::uint32_t* const keys = shapes->run_keys(run).data();
      for (std::size_t r = shapes->runs()[run]; r > 0; --r) place(e++, keys);
    }
  } else {
    const std::uint32_t* keys = member_keys.data();
    for (std::size_t e = 0; e < items.size(); ++e) {
      if (!items[e].is_object()) continue;
      place(e, keys);
      keys += items[e].as_object().size();
    }
  }

  // Each key's block now ends where the next one begins.
  index.cut(members, order, counts);
  return index;
}

FieldIndex FieldIndex::build(std::span<const json::Value> items, const RowTexts* texts, const KeyShapes& shapes,
                             std::span<const std::uint32_t> keys) {
  FieldIndex index;
  index.object_rows_ = items.size();
  if (texts != nullptr) index.whole_text_ = texts->whole();
  const KeyNumbers& numbers = shapes.numbers();
  std::vector<std::uint32_t> order(keys.begin(), keys.end());
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return numbers.key(a) < numbers.key(b); });
  // Each key's place of its next occurrence, by number; kNone for the others.
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> next(numbers.size(), kNone);
  std::size_t members = 0;
  index.fields_.reserve(order.size());
  for (const std::uint32_t n : order) {
    index.fields_.push_back(IndexedField{numbers.key(n), {}});
    next[n] = std::exchange(members, members + shapes.members()[n]);
  }
  FieldOccurrence* const block = members == 0 ? nullptr : std::allocator<FieldOccurrence>().allocate(members);
  index.occurrences_ = std::unique_ptr<FieldOccurrence[], ReleaseBlock>(block, ReleaseBlock{members});
  // A run's rows hold the keys at the same places: those are found once per run.
  std::vector<std::size_t> places;
  std::size_t e = 0;
  for (std::size_t run = 0; run < shapes.runs().size(); ++run) {
    const std::span<const std::uint32_t> list = shapes.run_keys(run);
    places.clear();
    for (std::size_t j = 0; j < list.size(); ++j) {
      if (next[list[j]] != kNone) places.push_back(j);
    }
    for (std::size_t r = shapes.runs()[run]; r > 0; --r, ++e) {
      const std::span<const json::Member> row = items[e].as_object().members();
      const std::span<const std::string_view> value_texts =
          texts != nullptr ? texts->member_values(e) : std::span<const std::string_view>();
      for (const std::size_t j : places) {
        // Every place of the block is taken by exactly one member.
        std::construct_at(block + next[list[j]]++,
                          FieldOccurrence{e, &row[j].second, j < value_texts.size() ? value_texts[j] : std::string_view()});
      }
    }
  }
  index.cut(members, order, next);
  return index;
}

void FieldIndex::cut(std::size_t members, std::span<const std::uint32_t> order, std::span<const std::size_t> ends) {
  const std::span<const FieldOccurrence> all(occurrences_.get(), members);
  std::size_t begin = 0;
  for (std::size_t f = 0; f < order.size(); ++f) {
    const std::size_t end = ends[order[f]];
    fields_[f].occurrences = all.subspan(begin, end - begin);
    begin = end;
  }
}

const IndexedField* FieldIndex::find(std::string_view name) const {
  const auto it = std::lower_bound(fields_.begin(), fields_.end(), name,
                                   [](const IndexedField& f, std::string_view n) { return f.name < n; });
  return it != fields_.end() && it->name == name ? &*it : nullptr;
}

FieldStatsTable collect_field_stats(const FieldIndex& index, double outlier_z) {
  FieldStatsTable out(index.object_rows());
  out.reserve(index.fields().size());
  FieldScratch scratch;
  PlainTexts plain(index.whole_text());
  for (const auto& [name, occurrences] : index.fields()) {
    const FieldStats stats = field_stats_of(name, index.object_rows(), occurrences, outlier_z, scratch, plain);
    out.push_back(stats, scratch.points);
  }
  return out;
}

FieldStatsTable collect_numeric_field_stats(const FieldIndex& index, double outlier_z) {
  FieldStatsTable out(index.object_rows());
  FieldScratch scratch;
  PlainTexts plain(index.whole_text());
  for (const auto& [name, occurrences] : index.fields()) {
    const auto first = std::find_if_not(occurrences.begin(), occurrences.end(), is_null_occurrence);
    if (first == occurrences.end() || !first->value->is_number()) continue;
    const FieldStats stats = field_stats_of(name, index.object_rows(), occurrences, outlier_z, scratch, plain);
    out.push_back(stats, scratch.points);
  }
  return out;
}

FieldStatsTable collect_field_stats(std::span<const json::Value> items, double outlier_z) {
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

namespace {

// The confidence a score field starts from for numbers ranging over [lo, hi];
// nothing when no score lies so. A range that gets nothing gets nothing
// however it widens.
std::optional<double> score_range_confidence(double lo, double hi) {
  auto within = [&](double a, double b) { return lo >= a && lo <= b && hi >= a && hi <= b; };
  if (within(0.0, 1.0)) return 0.4;
  if (within(0.0, 10.0)) return 0.3;
  if (within(0.0, 100.0)) return 0.25;
  if (lo >= -1.0 && hi <= 1.0) return 0.35;
  return std::nullopt;
}

}  // namespace

std::vector<std::uint32_t> score_range_keys(std::span<const json::Value> rows, const KeyShapes& shapes) {
  // Each key's values are read in row order until its first that is not null
  // is no number, or its numbers leave every score range: most keys are
  // settled at their first value or so, and the rows are read no further
  // once every key is.
  struct Key {
    double lo = 0.0, hi = 0.0;
    bool numeric = false, numbers = false, settled = false;
  };
  std::vector<Key> keys(shapes.numbers().size());
  std::size_t open = keys.size();
  const auto settle = [&open](Key& key) {
    key.settled = true;
    --open;
  };
  std::size_t e = 0;
  for (std::size_t run = 0; run < shapes.runs().size() && open > 0; ++run) {
    const std::span<const std::uint32_t> numbers = shapes.run_keys(run);
    for (std::size_t r = shapes.runs()[run]; r > 0; --r) {
      const std::span<const json::Member> members = rows[e++].as_object().members();
      for (std::size_t j = 0; j < members.size(); ++j) {
        Key& key = keys[numbers[j]];
        if (key.settled) continue;
        const json::Value& value = members[j].second;
        if (!key.numeric) {
          if (value.is_null()) continue;
          key.numeric = value.is_number();
          if (!key.numeric) {
            settle(key);
            continue;
          }
        }
        double x = 0.0;
        if (!finite_number(value, x)) continue;
        key.lo = key.numbers ? std::min(key.lo, x) : x;
        key.hi = key.numbers ? std::max(key.hi, x) : x;
        key.numbers = true;
        if (!score_range_confidence(key.lo, key.hi)) settle(key);
      }
    }
  }
  std::vector<std::uint32_t> out;
  for (std::uint32_t n = 0; n < keys.size(); ++n) {
    if (keys[n].numbers && !keys[n].settled) out.push_back(n);
  }
  return out;
}

ScoreFieldCheck detect_score_field(const FieldStats& stats, std::span<const FieldOccurrence> occurrences) {
  if (stats.field_type != FieldType::Numeric || !stats.min() || !stats.max()) return {};
  const std::optional<double> from_range = score_range_confidence(*stats.min(), *stats.max());
  if (!from_range) return {};
  double confidence = *from_range;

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
  for (std::size_t e = 0; e < items.size(); ++e) {
    if (!items[e].is_object()) continue;
    if (const json::Value* v = items[e].as_object().find(stats.name)) occurrences.push_back({e, v, {}});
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
