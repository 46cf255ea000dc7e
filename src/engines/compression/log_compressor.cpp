#include "engines/compression/log_compressor.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <optional>
#include <unordered_set>

#include "engines/compression/adaptive_sizer.hpp"
#include "hash/deflate_len.hpp"
#include "hash/deflate_model.hpp"
#include "support/parallel.hpp"
#include "text/lines.hpp"
#include "text/regex.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nolvex::compression {

namespace {

constexpr std::uint64_t kMinKeep = 10;
// Below this the compressed length takes a millisecond or so, less than
// threads would be worth.
constexpr std::size_t kDeflateAsideBytes = std::size_t{1} << 19;
// Below this a log is cut and classified on the caller's thread: a few
// milliseconds of work, about what waiting for helper threads to be given a
// core can cost on a busy machine (at 1 MB and load 12 they made the road up
// to eight times slower).
constexpr std::size_t kClassifyAsideBytes = std::size_t{8} << 20;
// Stretches a thread takes in turn, so that the helpers can leave the lines
// early to the caller.
constexpr unsigned kStretchesPerThread = 8;

constexpr std::string_view kOmittedOpen = "[";
constexpr std::string_view kOmittedLines = " lines omitted";
constexpr std::string_view kCountsOpen = ": ";
constexpr std::string_view kOmittedClose = "]";
constexpr std::string_view kPartSeparator = ", ";

struct MarkerLevel {
  LogLevel level;
  std::string_view label;
};
constexpr std::array<MarkerLevel, 4> kMarkerLevels = {{
    {LogLevel::Error, "ERROR"},
    {LogLevel::Fail, "FAIL"},
    {LogLevel::Warn, "WARN"},
    {LogLevel::Info, "INFO"},
}};

const text::Regex& number_re() {
  static const text::Regex re(R"(\d+)");
  return re;
}
const text::Regex& hex_re() {
  static const text::Regex re(R"(0x[0-9a-fA-F]+)");
  return re;
}
const text::Regex& path_re() {
  static const text::Regex re(R"(/[\w/]+/)");
  return re;
}

// The best `count` lines offered, in log_line_score_order. The order is
// total (indices differ), so these are the lines a stable full sort would put
// first; a bounded heap finds them while holding only as many as are asked
// for, however many lines a bucket has.
class BestLines {
 public:
  explicit BestLines(std::size_t count) : count_(count) {}
  void offer(const LogLine& line) {
    if (count_ == 0) return;
    if (heap_.size() < count_) {
      heap_.push_back(line);
      std::push_heap(heap_.begin(), heap_.end(), log_line_score_order);
    } else if (log_line_score_order(line, heap_.front())) {  // the front is the last in order
      std::pop_heap(heap_.begin(), heap_.end(), log_line_score_order);
      heap_.back() = line;
      std::push_heap(heap_.begin(), heap_.end(), log_line_score_order);
    }
  }
  std::vector<LogLine>& lines() { return heap_; }

 private:
  std::size_t count_;
  std::vector<LogLine> heap_;
};

// select_log_lines over a bucket given as a walk: `walk(fn)` calls `fn` on
// each of the bucket's lines in order, so a bucket need not be gathered.
template <class Walk>
std::vector<LogLine> select_walked(Walk walk, std::uint64_t limit, const LogCompressorConfig& config) {
  std::uint64_t size = 0;
  std::optional<LogLine> front, back;
  walk([&](const LogLine& line) {
    if (!front) front = line;
    back = line;
    ++size;
  });
  std::vector<LogLine> result;
  if (size <= limit) {
    result.reserve(static_cast<std::size_t>(size));
    walk([&](const LogLine& line) { result.push_back(line); });
    return result;
  }
  std::vector<std::uint64_t> taken;  // at most two entries
  auto take = [&](const LogLine& line) {
    if (std::ranges::find(taken, line.index) != taken.end()) return;
    taken.push_back(line.index);
    result.push_back(line);
  };
  if (config.keep_first_line) take(*front);
  if (config.keep_last_line) take(*back);
  if (result.size() >= limit) return result;

  BestLines best(static_cast<std::size_t>(limit) - result.size());
  walk([&](const LogLine& line) {
    if (std::ranges::find(taken, line.index) == taken.end()) best.offer(line);
  });
  result.insert(result.end(), best.lines().begin(), best.lines().end());
  return result;
}

// A set of line indices: a bit per line and the count of set bits, which
// gives the ordered-map behaviour (ascending order, no duplicates) cheaply;
// a walk skips 64 lines at a time where none is in the set.
class KeptLines {
 public:
  explicit KeptLines(std::size_t n) : words_((n + 63) / 64, 0) {}
  void put(std::size_t index) {
    std::uint64_t& word = words_[index / 64];
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    if ((word & bit) == 0) {
      word |= bit;
      ++count_;
    }
  }
  std::size_t size() const { return count_; }
  // Calls `fn` with each index in the set, ascending.
  template <class Fn>
  void for_each(Fn fn) const {
    for (std::size_t w = 0; w < words_.size(); ++w) {
      for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1) {
        fn(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
      }
    }
  }

 private:
  std::vector<std::uint64_t> words_;
  std::size_t count_ = 0;
};

// What the compressor keeps of a line's classification: one byte, from which
// the record (and so its score) is made again when a step asks for it.
class LineKinds {
 public:
  // `on_second_notable` runs once, from whichever thread first sees that two
  // lines could be chosen for themselves (a warning or worse, a trace or a
  // summary line). The lines are read in `stretches` stretches at once.
  // Once it has run, the lines left are read by one thread, so that what it
  // started has the other cores.
  template <class OnSecondNotable>
  LineKinds(std::span<const std::string_view> texts, std::size_t stretches, const LogCompressorConfig& config,
            OnSecondNotable on_second_notable)
      : texts_(texts), kinds_(texts.size()) {
    std::atomic<int> notable{0};
    std::atomic<bool> started{false};
    classify_log_lines_in_stretches(
        texts, config, stretches,
        [&](const LogLine& line) {
          kinds_[static_cast<std::size_t>(line.index)] = static_cast<std::uint8_t>(
              static_cast<unsigned>(line.level) | (line.in_trace ? kInTrace : 0u) | (line.is_summary ? kSummary : 0u));
          if ((line.level <= LogLevel::Warn || line.in_trace || line.is_summary) &&
              notable.load(std::memory_order_relaxed) < 2 && notable.fetch_add(1) == 1) {
            on_second_notable();
            started.store(true, std::memory_order_relaxed);
          }
        },
        &started);
  }
  std::size_t size() const { return kinds_.size(); }
  LogLevel level(std::size_t i) const { return static_cast<LogLevel>(kinds_[i] & kLevelMask); }
  bool in_trace(std::size_t i) const { return (kinds_[i] & kInTrace) != 0; }
  bool is_summary(std::size_t i) const { return (kinds_[i] & kSummary) != 0; }
  LogLine line(std::size_t i) const {
    LogLine rec;
    rec.text = texts_[i];
    rec.index = i;
    rec.level = level(i);
    rec.in_trace = in_trace(i);
    rec.is_summary = is_summary(i);
    rec.score = log_line_score(rec.level, rec.in_trace, rec.is_summary);
    return rec;
  }
  // The walk over the lines of one level, for select_walked.
  auto walk_level(LogLevel wanted) const {
    return [this, wanted](auto fn) {
      for_each_at_level(wanted, [&](std::size_t i) { fn(line(i)); });
    };
  }
  // Each calls fn(i) for the index of each line it names, ascending.
  template <class Fn>
  void for_each_at_level(LogLevel wanted, Fn fn) const {
    for_each_of_kind(kLevelMask, static_cast<std::uint8_t>(wanted), fn);
  }
  template <class Fn>
  void for_each_in_trace(Fn fn) const {
    for_each_of_kind(kInTrace, kInTrace, fn);
  }
  template <class Fn>
  void for_each_summary(Fn fn) const {
    for_each_of_kind(kSummary, kSummary, fn);
  }
  // The lines of each level, indexed by LogLevel.
  std::array<std::size_t, 16> level_counts() const {
    std::array<std::size_t, 16> counts{};
    for (const std::uint8_t kind : kinds_) ++counts[kind & kLevelMask];
    return counts;
  }

 private:
  // Calls fn(i) for each line whose kind has (kind & mask) == value, ascending.
  // The lines asked for are few in most logs, so sixteen kinds are tested at
  // a time: that took 2.4 M instructions per 4 MB of CI logs off these
  // steps, which run on one thread.
  template <class Fn>
  void for_each_of_kind(std::uint8_t mask, std::uint8_t value, Fn fn) const {
    const std::size_t n = kinds_.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i m = _mm_set1_epi8(static_cast<char>(mask));
    const __m128i v = _mm_set1_epi8(static_cast<char>(value));
    for (; i + 16 <= n; i += 16) {
      const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kinds_.data() + i));
      for (auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(k, m), v))); hits != 0;
           hits &= hits - 1) {
        fn(i + static_cast<std::size_t>(std::countr_zero(hits)));
      }
    }
#endif
    for (; i < n; ++i) {
      if ((kinds_[i] & mask) == value) fn(i);
    }
  }

  static constexpr unsigned kLevelMask = 0x0F;
  static constexpr unsigned kInTrace = 0x10;
  static constexpr unsigned kSummary = 0x20;
  std::span<const std::string_view> texts_;
  std::vector<std::uint8_t> kinds_;
};

}  // namespace

bool log_line_score_order(const LogLine& a, const LogLine& b) {
  if (a.score > b.score) return true;
  if (b.score > a.score) return false;
  // Equal scores, or scores that do not compare: by position.
  return a.index < b.index;
}

std::vector<LogLine> select_log_lines(std::span<const LogLine> bucket, std::uint64_t limit,
                                      const LogCompressorConfig& config) {
  return select_walked(
      [&](auto fn) {
        for (const LogLine& line : bucket) fn(line);
      },
      limit, config);
}

std::string warning_key(std::string_view text) {
  const std::size_t cut = std::min(text.find(':'), text.find('='));
  if (cut == std::string_view::npos) return std::string(text);
  std::string key(text.substr(0, cut));
  std::string tail = hex_re().replace_all(text.substr(cut), "ADDR");
  tail = number_re().replace_all(tail, "N");
  key += path_re().replace_all(tail, "/PATH/");
  return key;
}

// Per line the compressor holds the line's view and one byte of its
// classification; every step walks those instead of gathering records, so a
// log costs little more than its line table.
std::string compress_log(std::string_view content, const LogCompressorConfig& config) {
  // Long logs are cut into lines, and the lines classified, in stretches on helper threads.
  const unsigned threads = content.size() >= kClassifyAsideBytes ? support::helper_threads() : 1;
  const std::vector<std::string_view> texts = text::split_lines(content, threads);
  const std::size_t n = texts.size();
  if (n < config.min_lines) return std::string(content);

  // The keep count may need a long log's compressed length. With the usual
  // context one chosen line brings fewer lines than the keep count, so once a
  // second line that could be chosen shows up, the length is set going on
  // other threads while the rest is classified; it is stopped unasked when
  // the kept lines turn out few enough after all.
  std::optional<hash::DeflateLengthJob> whole_deflate;
  // Once the length is set going, one thread reads the remaining stretches
  // beside the length's workers. The length still gets the full count of
  // threads: it is the longer of the two (a segment is parsed at about a
  // sixth of the speed lines are classified), and with a thread fewer its
  // segments are a third longer.
  const LineKinds lines(texts, threads > 1 ? threads * kStretchesPerThread : 1, config, [&] {
    if (content.size() >= kDeflateAsideBytes) whole_deflate.emplace(content, support::helper_threads());
  });

  // The lines chosen for themselves; context is added around them below.
  KeptLines chosen(n);
  for (const LogLevel level : {LogLevel::Error, LogLevel::Fail}) {
    for (const LogLine& l : select_walked(lines.walk_level(level), config.max_error_lines, config)) {
      chosen.put(static_cast<std::size_t>(l.index));
    }
  }

  // Only the first max_warnings distinct warnings are ever put in, so the walk
  // stops there rather than computing the key of every warning.
  std::unordered_set<std::string> seen_keys;
  std::uint64_t warnings_put = 0;
  lines.for_each_at_level(LogLevel::Warn, [&](std::size_t i) {
    if (warnings_put == config.max_warnings) return;
    if (config.dedupe_warnings && !seen_keys.insert(warning_key(texts[i])).second) return;
    chosen.put(i);
    ++warnings_put;
  });

  // A trace group is a run of trace lines; the first lines of the first
  // groups are kept.
  std::uint64_t groups = 0;
  std::uint64_t in_group = 0;
  bool all_groups = false;
  lines.for_each_in_trace([&](std::size_t i) {
    if (all_groups) return;
    if (i == 0 || !lines.in_trace(i - 1)) {
      if (groups == config.max_traces) {
        all_groups = true;
        return;
      }
      ++groups;
      in_group = 0;
    }
    if (in_group++ < config.max_trace_lines) chosen.put(i);
  });

  if (config.keep_summary_lines) lines.for_each_summary([&](std::size_t i) { chosen.put(i); });

  // Context comes only from the chosen lines, not from other context. The
  // windows are met in ascending order, so each line is put once however
  // they overlap.
  KeptLines kept(n);
  std::uint64_t next_free = 0;
  chosen.for_each([&](std::size_t i) {
    const std::uint64_t lo = i >= config.context_lines ? i - config.context_lines : 0;
    const std::uint64_t hi = n - 1 - i <= config.context_lines ? n - 1 : i + config.context_lines;
    for (std::uint64_t j = std::max(lo, next_free); j <= hi; ++j) kept.put(static_cast<std::size_t>(j));
    next_free = std::max(next_free, hi + 1);
  });

  // The sizer answers at least the smaller of its minimum and the cap, or
  // else the line count, which no kept set exceeds: a kept set that small
  // needs no answer, and the answer costs a compression of the whole log.
  if (kept.size() > std::min(kMinKeep, config.max_keep)) {
    const std::uint64_t k = adaptive_keep_count_joined(
        texts, content, kMinKeep, config.max_keep,
        [&] { return whole_deflate ? whole_deflate->get() : hash::deflate_len(content); });
    if (kept.size() > k) {
      BestLines best(static_cast<std::size_t>(k));
      kept.for_each([&](std::size_t i) { best.offer(lines.line(i)); });
      KeptLines survivors(n);
      for (const LogLine& l : best.lines()) survivors.put(static_cast<std::size_t>(l.index));
      kept = std::move(survivors);
    }
  }

  // The marker counts the omitted lines alone, so its counts never exceed
  // what it says was left out; a cut with nothing to count is still marked.
  std::string marker;
  if (const std::uint64_t omitted = n - kept.size(); omitted > 0) {
    // Each level's lines less the kept ones of it.
    const std::array<std::size_t, 16> all = lines.level_counts();
    std::array<std::uint64_t, kMarkerLevels.size()> counts{};
    for (std::size_t m = 0; m < kMarkerLevels.size(); ++m) {
      counts[m] = all[static_cast<std::size_t>(kMarkerLevels[m].level)];
    }
    kept.for_each([&](std::size_t i) {
      for (std::size_t m = 0; m < kMarkerLevels.size(); ++m) {
        if (lines.level(i) == kMarkerLevels[m].level) --counts[m];
      }
    });
    marker.append(kOmittedOpen);
    marker += std::to_string(omitted);
    marker += kOmittedLines;
    bool first_part = true;
    for (std::size_t m = 0; m < kMarkerLevels.size(); ++m) {
      if (counts[m] == 0) continue;
      marker += first_part ? kCountsOpen : kPartSeparator;
      first_part = false;
      marker += std::to_string(counts[m]);
      marker += ' ';
      marker += kMarkerLevels[m].label;
    }
    marker += kOmittedClose;
  }

  std::string out;
  std::size_t out_size = marker.size() + kept.size();
  kept.for_each([&](std::size_t i) { out_size += texts[i].size(); });
  out.reserve(out_size);
  bool first_out = true;
  auto emit = [&](std::string_view s) {
    if (!first_out) out.push_back('\n');
    out.append(s);
    first_out = false;
  };
  kept.for_each([&](std::size_t i) { emit(texts[i]); });
  if (!marker.empty()) emit(marker);
  return out;
}

std::string compress_log(std::string_view content) { return compress_log(content, default_log_config()); }

}  // namespace nolvex::compression
