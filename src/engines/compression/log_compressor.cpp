#include "engines/compression/log_compressor.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "engines/compression/adaptive_sizer.hpp"
#include "text/lines.hpp"
#include "text/regex.hpp"

namespace nolvex::compression {

namespace {

constexpr std::uint64_t kMinKeep = 10;
constexpr std::string_view kOmittedOpen = "[";
constexpr std::string_view kOmittedMiddle = " lines omitted: ";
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

// The first `count` lines of `lines` in log_line_score_order. The order is
// total (indices differ), so a partial sort gives the same lines as a stable
// full sort would, at the cost of the few that are asked for.
std::vector<const LogLine*> best_lines(std::vector<const LogLine*> lines, std::size_t count) {
  count = std::min(count, lines.size());
  std::partial_sort(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count), lines.end(),
                    [](const LogLine* a, const LogLine* b) { return log_line_score_order(*a, *b); });
  lines.resize(count);
  return lines;
}

// The kept lines, by index: a flag per line and the count of set flags, which
// gives the ordered-map behaviour (ascending order, no duplicates) cheaply.
class KeptLines {
 public:
  explicit KeptLines(std::size_t n) : flags_(n, false) {}
  void put(std::uint64_t index) {
    if (!flags_[index]) {
      flags_[index] = true;
      ++count_;
    }
  }
  std::size_t size() const { return count_; }
  std::vector<std::uint64_t> indices() const {
    std::vector<std::uint64_t> out;
    out.reserve(count_);
    for (std::size_t i = 0; i < flags_.size(); ++i) {
      if (flags_[i]) out.push_back(i);
    }
    return out;
  }
  void reset_to(std::span<const std::uint64_t> keep) {
    std::fill(flags_.begin(), flags_.end(), false);
    count_ = 0;
    for (std::uint64_t i : keep) put(i);
  }

 private:
  std::vector<bool> flags_;
  std::size_t count_ = 0;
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
  if (bucket.size() <= limit) return {bucket.begin(), bucket.end()};
  std::vector<LogLine> result;
  std::vector<std::uint64_t> taken;  // at most two entries before the fill
  auto take = [&](const LogLine& line) {
    if (std::ranges::find(taken, line.index) != taken.end()) return;
    taken.push_back(line.index);
    result.push_back(line);
  };
  if (config.keep_first_line) take(bucket.front());
  if (config.keep_last_line) take(bucket.back());
  if (result.size() >= limit) return result;

  std::vector<const LogLine*> candidates;
  candidates.reserve(bucket.size());
  for (const LogLine& line : bucket) {
    if (std::ranges::find(taken, line.index) == taken.end()) candidates.push_back(&line);
  }
  for (const LogLine* line : best_lines(std::move(candidates), static_cast<std::size_t>(limit) - result.size())) {
    result.push_back(*line);
  }
  return result;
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

std::uint64_t count_level(std::span<const LogLine> lines, LogLevel level) {
  return static_cast<std::uint64_t>(std::ranges::count_if(lines, [&](const LogLine& l) { return l.level == level; }));
}

std::string compress_log(std::string_view content, const LogCompressorConfig& config) {
  const std::vector<std::string_view> texts = text::split_lines(content);
  const std::size_t n = texts.size();
  if (n < config.min_lines) return std::string(content);

  const std::vector<LogLine> lines = classify_log_lines(texts, config);
  const std::uint64_t k = adaptive_keep_count_joined(texts, content, kMinKeep, config.max_keep);

  std::vector<LogLine> errors, fails, warns;
  std::vector<std::uint64_t> summaries;
  std::vector<std::pair<std::size_t, std::size_t>> trace_groups;  // [first, last] runs of in_trace
  for (const LogLine& line : lines) {
    switch (line.level) {
      case LogLevel::Error: errors.push_back(line); break;
      case LogLevel::Fail: fails.push_back(line); break;
      case LogLevel::Warn: warns.push_back(line); break;
      default: break;
    }
    if (line.is_summary) summaries.push_back(line.index);
    if (line.in_trace) {
      const std::size_t i = static_cast<std::size_t>(line.index);
      if (!trace_groups.empty() && trace_groups.back().second + 1 == i) {
        trace_groups.back().second = i;
      } else {
        trace_groups.emplace_back(i, i);
      }
    }
  }

  KeptLines kept(n);
  for (const LogLine& l : select_log_lines(errors, config.max_error_lines, config)) kept.put(l.index);
  for (const LogLine& l : select_log_lines(fails, config.max_error_lines, config)) kept.put(l.index);

  // Only the first max_warnings distinct warnings are ever put in, so the walk
  // stops there rather than computing the key of every warning.
  std::unordered_set<std::string> seen_keys;
  std::uint64_t warnings_put = 0;
  for (const LogLine& w : warns) {
    if (warnings_put >= config.max_warnings) break;
    if (config.dedupe_warnings && !seen_keys.insert(warning_key(w.text)).second) continue;
    kept.put(w.index);
    ++warnings_put;
  }

  for (std::size_t g = 0; g < trace_groups.size() && g < config.max_traces; ++g) {
    const auto [first, last] = trace_groups[g];
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(last - first + 1, config.max_trace_lines));
    for (std::size_t i = first; i < first + take; ++i) kept.put(i);
  }

  if (config.keep_summary_lines) {
    for (std::uint64_t i : summaries) kept.put(i);
  }

  // Context comes only from the lines chosen above, not from other context.
  // The windows are summed as start and end marks, so overlapping windows
  // cost no more than the lines they cover.
  std::vector<std::int64_t> window_marks(n + 1, 0);
  for (std::uint64_t i : kept.indices()) {
    const std::uint64_t lo = i >= config.context_lines ? i - config.context_lines : 0;
    const std::uint64_t hi = n - 1 - i <= config.context_lines ? n - 1 : i + config.context_lines;
    ++window_marks[lo];
    --window_marks[hi + 1];
  }
  std::int64_t open_windows = 0;
  for (std::size_t j = 0; j < n; ++j) {
    open_windows += window_marks[j];
    if (open_windows > 0) kept.put(j);
  }

  if (kept.size() > k) {
    std::vector<const LogLine*> candidates;
    candidates.reserve(kept.size());
    for (std::uint64_t i : kept.indices()) candidates.push_back(&lines[i]);
    std::vector<std::uint64_t> survivors;
    for (const LogLine* l : best_lines(std::move(candidates), static_cast<std::size_t>(k))) survivors.push_back(l->index);
    kept.reset_to(survivors);
  }

  std::string out;
  bool first_out = true;
  auto emit = [&](std::string_view s) {
    if (!first_out) out.push_back('\n');
    out.append(s);
    first_out = false;
  };
  for (std::uint64_t i : kept.indices()) emit(texts[i]);

  const std::uint64_t omitted = n - kept.size();
  if (omitted > 0) {
    std::string parts;
    for (const auto& m : kMarkerLevels) {
      const std::uint64_t c = count_level(lines, m.level);
      if (c == 0) continue;
      if (!parts.empty()) parts += kPartSeparator;
      parts += std::to_string(c);
      parts += ' ';
      parts += m.label;
    }
    if (!parts.empty()) {
      std::string marker(kOmittedOpen);
      marker += std::to_string(omitted);
      marker += kOmittedMiddle;
      marker += parts;
      marker += kOmittedClose;
      emit(marker);
    }
  }

  // Keeping nothing and saying nothing would hand back an empty text for a
  // long log, silently losing all of it; the log is returned as it came.
  if (first_out) return std::string(content);
  return out;
}

std::string compress_log(std::string_view content) { return compress_log(content, default_log_config()); }

}  // namespace nolvex::compression
