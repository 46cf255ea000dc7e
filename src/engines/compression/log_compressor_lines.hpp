// The log compressor's view of each line: its level word, whether it is a
// summary line, whether it belongs to a stack trace or a compiler diagnostic,
// and the score made of these. Classification is byte and prefix tests plus one
// pass of a prebuilt word matcher per line; no regular expression runs here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>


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
  explicit LogLineClassifier(const LogCompressorConfig& config) : config_(config) {}
  LogLine next(std::string_view line);

 private:
  const LogCompressorConfig& config_;
  std::optional<TraceKind> open_;  // the kind of the open trace, if any
  std::uint64_t open_len_ = 0;
  std::uint64_t index_ = 0;
};

std::optional<TraceKind> trace_start_kind(std::string_view line);
bool is_summary_line(std::string_view line);
// A ":" then digits, ":" and a digit, as in file:line:column.
bool has_line_col_location(std::string_view text);
// ASCII letter, ASCII digit or "_".
bool is_ident_byte(unsigned char byte);
float log_line_score(LogLevel level, bool in_trace, bool is_summary);

}  // namespace nolvex::compression
