// The log compressor's view of each line: its level word, whether it is a
// summary line, whether it belongs to a stack trace or a compiler diagnostic,
// and the score made of these. Classification is byte and prefix tests plus one
// pass of a prebuilt word matcher per line; no regular expression runs here.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "support/parallel.hpp"

namespace nolvex::compression {

enum class LogLevel : std::uint8_t { Error, Fail, Warn, Info, Debug, Trace, None };

enum class TraceKind : std::uint8_t { Python, JsFrame, JavaFrame, CompilerLocation, NativeFrame };

// Finds the level word of a line: the first whole word (not touching an
// identifier byte on either side) among the level words. Level words are
// letters only, so a whole word is exactly a maximal run of identifier bytes
// that spells one: the line is read sixteen bytes at a time for the runs, and
// only runs that start with a level word's first letter and have a level
// word's length are looked up, in a table that one probe answers.
class LevelClassifier {
 public:
  LogLevel classify(std::string_view line) const;
};

struct LogCompressorConfig {
  LevelClassifier level_classifier;
  std::uint64_t max_error_lines = 10;
  std::uint64_t context_lines = 3;
  std::uint64_t max_traces = 3;
  std::uint64_t max_trace_lines = 20;
  std::uint64_t max_warnings = 5;
  std::uint64_t max_keep = 100;
  std::uint64_t min_lines = 50;
  bool keep_first_line = true;
  bool keep_last_line = true;
  bool dedupe_warnings = true;
  bool keep_summary_lines = true;
};

// The process-wide configuration, built on first use.
const LogCompressorConfig& default_log_config();

// One line of a log. `text` views the caller's content ("\r" included), which
// must outlive the record; copies of a record share that view.
struct LogLine {
  std::string_view text;
  std::uint64_t index = 0;
  float score = 0.0f;
  bool in_trace = false;
  bool is_summary = false;
  LogLevel level = LogLevel::None;
};

std::vector<LogLine> classify_log_lines(std::span<const std::string_view> lines,
                                        const LogCompressorConfig& config);

// The same classification one line at a time, for callers that keep less
// than a record per line. A trace spans lines, so lines are fed in order;
// a record's index is the number of lines fed before it.
class LogLineClassifier {
 public:
  // What carries from one line to the next, so that a classifier can go on
  // where another stopped. No trace is open after a line exactly when that
  // line's record is not in a trace.
  struct State {
    std::optional<TraceKind> open;  // the kind of the open trace, if any
    std::uint64_t open_len = 0;
    std::uint64_t index = 0;  // lines fed so far
  };

  explicit LogLineClassifier(const LogCompressorConfig& config) : config_(config) {}
  LogLineClassifier(const LogCompressorConfig& config, const State& from) : config_(config), state_(from) {}
  LogLine next(std::string_view line);
  const State& state() const { return state_; }

 private:
  const LogCompressorConfig& config_;
  State state_;
};

// The records of classify_log_lines found in `stretches` stretches of lines
// read at once on the helper threads, and handed to take(record) from any of
// them. Each stretch is read from no open trace; only a trace open across its
// start can make that guess wrong, so a stretch after one that ends in a trace
// is read again from the true state, beside the guess, until the two stand the
// same. A line read again is handed over again, and its last record holds.
// Once `helpers_leave` is set, all threads but one stop after the stretch
// they are reading and that one reads the rest, so that work started
// meanwhile has the cores.
template <class Take>
void classify_log_lines_in_stretches(std::span<const std::string_view> lines, const LogCompressorConfig& config,
                                     std::size_t stretches, Take&& take,
                                     const std::atomic<bool>* helpers_leave = nullptr) {
  const std::size_t n = lines.size();
  stretches = std::clamp<std::size_t>(stretches, 1, std::max<std::size_t>(n, 1));
  std::vector<std::size_t> starts(stretches + 1, n);
  for (std::size_t s = 0; s < stretches; ++s) starts[s] = n / stretches * s;
  auto from_start = [&](std::size_t s) {
    LogLineClassifier::State at;
    at.index = starts[s];
    return LogLineClassifier(config, at);
  };
  std::vector<LogLineClassifier::State> ends(stretches);
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(stretches, support::helper_threads()));
  std::atomic<std::size_t> next{0};
  support::run_in_parallel(threads, threads, [&](std::size_t reader) {
    for (std::size_t s = next.fetch_add(1); s < stretches; s = next.fetch_add(1)) {
      LogLineClassifier classifier = from_start(s);
      for (std::size_t i = starts[s]; i < starts[s + 1]; ++i) take(classifier.next(lines[i]));
      ends[s] = classifier.state();
      if (reader != 0 && helpers_leave != nullptr && helpers_leave->load(std::memory_order_relaxed)) return;
    }
  });
  for (std::size_t s = 1; s < stretches; ++s) {
    if (!ends[s - 1].open) continue;
    LogLineClassifier truth(config, ends[s - 1]);
    LogLineClassifier guess = from_start(s);
    std::size_t i = starts[s];
    for (; i < starts[s + 1]; ++i) {
      take(truth.next(lines[i]));
      guess.next(lines[i]);
      if (truth.state().open == guess.state().open && truth.state().open_len == guess.state().open_len) break;
    }
    if (i == starts[s + 1]) ends[s] = truth.state();
  }
}

std::optional<TraceKind> trace_start_kind(std::string_view line);
bool is_summary_line(std::string_view line);
// A ":" then digits, ":" and a digit, as in file:line:column.
bool has_line_col_location(std::string_view text);
// ASCII letter, ASCII digit or "_"; the table is inline, since the word scans
// ask it at every byte.
inline constexpr std::array<bool, 256> kIdentByte = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<std::size_t>(c)] =
        (c >= '0' && c <= '9') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  return t;
}();
inline bool is_ident_byte(unsigned char byte) { return kIdentByte[byte]; }
float log_line_score(LogLevel level, bool in_trace, bool is_summary);

}  // namespace nolvex::compression
