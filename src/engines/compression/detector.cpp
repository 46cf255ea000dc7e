#include "engines/compression/detector.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "engines/compression/detector_patterns.hpp"
#include "engines/compression/log_compressor_lines.hpp"
#include "text/lines.hpp"
#include "text/unicode.hpp"

namespace nolvex::compression {

namespace {

using text::LineCursor;
using text::is_blank;

// The thresholds below sit where the last bit of a double decides (0.2 + 0.5
// is exactly 0.7; 0.5 * 0.3 + 0.3 + 0.05 falls just short of 0.5), so every
// expression keeps its order of operations.

// Calls `fn` on each of the first `limit` lines, cutting no further.
template <class Fn>
void for_each_sample_line(std::string_view content, std::size_t limit, Fn fn) {
  LineCursor lines(content);
  for (std::size_t i = 0; i < limit; ++i) {
    const std::optional<std::string_view> line = lines.next();
    if (!line) return;
    fn(*line);
  }
}

// The confidence (0.2 * headers + 0.5) + 0.05 * changes reaches 0.7 with
// the first header whatever the changes, and never without one: the first
// header line decides, and the lines after it are not read at all, so a
// long dense hunk header further down never reaches the matcher.
bool looks_like_diff(std::string_view content) {
  LineCursor lines(content);
  for (std::size_t i = 0; i < kDiffSampleLines; ++i) {
    const std::optional<std::string_view> line = lines.next();
    if (!line) return false;
    if (is_diff_header_line(*line)) return true;
  }
  return false;
}

bool looks_like_html(std::string_view content) {
  const std::string_view sample = utf8_prefix(content, kHtmlSampleBytes);
  // Either opening pattern needs a "<": most texts are told apart without the matchers.
  static_assert(kDoctypePattern.find('<') != std::string_view::npos &&
                kHtmlOpenPattern.find('<') != std::string_view::npos);
  if (sample.find('<') == std::string_view::npos) return false;
  const bool doctype = doctype_re().is_match(sample);
  const bool html = html_open_re().is_match(sample);
  double confidence = 0.0;
  if (doctype) {
    confidence = html ? 0.8 : 0.5;
  } else if (html) {
    confidence = 0.3;
  } else {
    return false;
  }
  if (head_re().is_match(sample)) confidence += 0.1;
  if (body_re().is_match(sample)) confidence += 0.1;
  const auto tags = static_cast<std::uint32_t>(html_tag_re().count(sample));
  confidence += std::min(0.03 * static_cast<double>(tags), 0.3);
  confidence = std::min(confidence, 1.0);
  return confidence >= 0.7;
}

bool looks_like_search_results(std::string_view content) {
  std::uint32_t matching = 0;
  std::uint32_t non_blank = 0;
  for_each_sample_line(content, kSearchSampleLines, [&](std::string_view line) {
    if (is_blank(line)) return;
    ++non_blank;
    if (is_search_result_line(line)) ++matching;
  });
  if (matching == 0) return false;
  const double ratio = static_cast<double>(matching) / static_cast<double>(non_blank);
  return ratio >= 0.3 && std::min(1.0, 0.6 * ratio + 0.4) >= 0.6;
}

bool looks_like_log(std::string_view content) {
  std::uint32_t matched = 0;
  std::uint32_t errors_and_warnings = 0;
  std::uint32_t non_blank = 0;
  for_each_sample_line(content, kLogSampleLines, [&](std::string_view line) {
    if (!is_blank(line)) ++non_blank;
    const std::optional<std::size_t> p = log_line_pattern_index(line);
    if (!p) return;
    ++matched;
    if (*p == kLogErrorPattern || *p == kLogWarningPattern) ++errors_and_warnings;
  });
  // No pattern matches a blank line, so a match implies non_blank >= 1.
  if (matched == 0) return false;
  const double ratio = static_cast<double>(matched) / static_cast<double>(non_blank);
  const double confidence =
      std::min(1.0, (0.5 * ratio + 0.3) + 0.05 * static_cast<double>(errors_and_warnings));
  return ratio >= 0.1 && confidence >= 0.5;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool all_ascii_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_ascii_digit); }

// Moves `pos` past a run of ASCII digits; false when there is none.
bool skip_digits(std::string_view s, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < s.size() && is_ascii_digit(s[pos])) ++pos;
  return pos > start;
}

// "path:line: level" or "path:line:col: level", as compilers, type checkers
// and linters write their diagnostics: log lines that happen to name a place.
bool is_diagnostic_line(std::string_view line) {
  static constexpr std::string_view kLevelWords[] = {"error", "warning", "note", "fatal", "info"};
  std::size_t pos = line.find(':');
  if (pos == std::string_view::npos) return false;
  ++pos;
  if (!skip_digits(line, pos) || pos >= line.size() || line[pos] != ':') return false;
  ++pos;
  if (const std::size_t col = pos; skip_digits(line, pos)) {
    if (pos >= line.size() || line[pos] != ':') return false;
    ++pos;
  } else {
    pos = col;
  }
  if (pos >= line.size() || line[pos] != ' ') return false;
  const std::string_view rest = line.substr(pos + 1);
  for (const std::string_view word : kLevelWords) {
    if (rest.size() < word.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < word.size() && same; ++i) {
      same = (rest[i] | 0x20) == word[i];
    }
    if (!same) continue;
    if (rest.size() == word.size() || !is_ident_byte(static_cast<unsigned char>(rest[word.size()]))) return true;
  }
  return false;
}

}  // namespace

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

namespace {

// Which of the word patterns a whole word `run` (identifier bytes only) spells.
std::optional<std::size_t> word_pattern_of(std::string_view run) {
  for (std::size_t p = 0; p < kLogWordPatterns; ++p) {
    for (const std::string_view word : kLogPatternWords[p]) {
      if (word.size() != run.size()) continue;
      bool same = true;
      // Upper-casing by the bit is exact here: the run holds letters, digits and "_" only.
      for (std::size_t i = 0; i < word.size() && same; ++i) same = (run[i] & ~0x20) == word[i];
      if (same) return p;
    }
  }
  return std::nullopt;
}

// Bit `length` of entry `letter - 'A'` is set when a word of the patterns
// begins with that letter and has that length: most runs are told apart by
// these two alone. (Made when the module loads: GCC will not read the word
// table's empty entries in a constant expression.)
const std::array<std::uint16_t, 26> kPatternWordShapes = [] {
  std::array<std::uint16_t, 26> t{};
  for (std::size_t p = 0; p < kLogWordPatterns; ++p) {
    for (std::size_t w = 0; w < kLogPatternWords[p].size(); ++w) {
      const std::string_view word = kLogPatternWords[p][w];
      if (!word.empty()) t[static_cast<std::size_t>(word[0] - 'A')] |= static_cast<std::uint16_t>(1u << word.size());
    }
  }
  return t;
}();

bool may_be_pattern_word(std::string_view run) {
  const auto upper = static_cast<unsigned char>(run[0] & ~0x20);
  return upper >= 'A' && upper <= 'Z' && run.size() < 16 && ((kPatternWordShapes[upper - 'A'] >> run.size()) & 1u) != 0;
}

// The first word pattern an all-ASCII line matches, kLogWordPatterns when none
// does; nullopt when the line holds another byte, which the matchers must read.
// On ASCII a whole word is a maximal run of identifier bytes and any case is
// ASCII's: one pass over the runs answers all three patterns, where the
// matchers read each sampled line three times, a word boundary at every byte.
std::optional<std::size_t> ascii_word_pattern(std::string_view line) {
  if (!text::is_ascii(line)) return std::nullopt;
  std::size_t best = kLogWordPatterns;
  std::size_t i = 0;
  while (i < line.size()) {
    if (!is_ident_byte(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && is_ident_byte(static_cast<unsigned char>(line[i]))) ++i;
    if (const std::string_view run = line.substr(start, i - start); may_be_pattern_word(run)) {
      if (const std::optional<std::size_t> p = word_pattern_of(run); p) best = std::min(best, *p);
      if (best == 0) return best;  // the first pattern: no word further on comes before it
    }
  }
  return best;
}

// ---- The other patterns read by hand on an ASCII line, where `\s` is only
// space, tab and line feed to carriage return, `\d` the ten digits and `\w`
// letters, digits and "_". Each run they match is followed by a byte its class
// does not hold, so a line has one reading. The matcher would check every
// sampled line's UTF-8 and run once per pattern (most of detecting long
// paragraphs of prose); these are read with a pass or two.
static_assert(kLogLinePatterns[kLogDatePattern] == R"(^\s*\d{4}-\d{2}-\d{2})");
static_assert(kLogLinePatterns[kLogBracketTimePattern] == R"(^\s*\[\d{2}:\d{2}:\d{2}\])");
static_assert(kLogLinePatterns[5] == R"(^={3,}|^-{3,})");
static_assert(kLogLinePatterns[6] == R"(^\s*PASSED|^\s*FAILED|^\s*SKIPPED)");
static_assert(kLogLinePatterns[7] == R"(^npm ERR!|^yarn error|^cargo error)");
static_assert(kLogLinePatterns[8] == R"(Traceback \(most recent call last\))");
static_assert(kLogLinePatterns[9] == R"(^\s*at\s+[\w.$]+\()");
static_assert(kLogLinePatterns.size() == 10);
static_assert(kSearchResultPattern == R"(^[^\s:]+:\d+:)");

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::size_t skip_spaces(std::string_view s, std::size_t pos) {
  while (pos < s.size() && is_ascii_space(s[pos])) ++pos;
  return pos;
}

// Whether `s` begins with `shape`, where each "d" stands for one digit.
bool begins_with_shape(std::string_view s, std::string_view shape) {
  if (s.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? !is_ascii_digit(s[i]) : s[i] != shape[i]) return false;
  }
  return true;
}

// `^\s*\d{4}-\d{2}-\d{2}` and `^\s*\[\d{2}:\d{2}:\d{2}\]`.
bool ascii_date_start(std::string_view line) {
  return begins_with_shape(line.substr(skip_spaces(line, 0)), "dddd-dd-dd");
}
bool ascii_bracket_time_start(std::string_view line) {
  return begins_with_shape(line.substr(skip_spaces(line, 0)), "[dd:dd:dd]");
}

// `^\s*at\s+[\w.$]+\(`
bool ascii_stack_frame(std::string_view line) {
  std::size_t pos = skip_spaces(line, 0);
  if (!line.substr(pos).starts_with("at")) return false;
  const std::size_t name = skip_spaces(line, pos + 2);
  if (name == pos + 2) return false;
  pos = name;
  auto in_name = [](char c) { return is_ident_byte(static_cast<unsigned char>(c)) || c == '.' || c == '$'; };
  while (pos < line.size() && in_name(line[pos])) ++pos;
  return pos > name && pos < line.size() && line[pos] == '(';
}

// The first of the patterns after the word ones that an ASCII line matches.
std::optional<std::size_t> ascii_other_pattern(std::string_view line) {
  if (ascii_date_start(line)) return kLogDatePattern;
  if (ascii_bracket_time_start(line)) return kLogBracketTimePattern;
  if (line.starts_with("===") || line.starts_with("---")) return 5;
  const std::string_view lead_out = line.substr(skip_spaces(line, 0));
  if (lead_out.starts_with("PASSED") || lead_out.starts_with("FAILED") || lead_out.starts_with("SKIPPED")) {
    return 6;
  }
  if (line.starts_with("npm ERR!") || line.starts_with("yarn error") || line.starts_with("cargo error")) return 7;
  if (line.find("Traceback (most recent call last)") != std::string_view::npos) return 8;
  if (ascii_stack_frame(line)) return 9;
  return std::nullopt;
}

// `^[^\s:]+:\d+:`
bool ascii_search_result_start(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size() && line[pos] != ':' && !is_ascii_space(line[pos])) ++pos;
  if (pos == 0 || pos == line.size() || line[pos] != ':') return false;
  const std::size_t digits = ++pos;
  while (pos < line.size() && is_ascii_digit(line[pos])) ++pos;
  return pos > digits && pos < line.size() && line[pos] == ':';
}

}  // namespace

std::optional<std::size_t> log_line_pattern_index(std::string_view line) {
  if (const std::optional<std::size_t> word = ascii_word_pattern(line)) {
    if (*word < kLogWordPatterns) return word;
    return ascii_other_pattern(line);
  }
  const RegexList& patterns = log_line_patterns();
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    if (patterns[p].is_match(line)) return p;
  }
  return std::nullopt;
}

bool is_search_result_line(std::string_view line) {
  if (text::is_ascii(line)) {
    if (!ascii_search_result_start(line) || ascii_date_start(line) || ascii_bracket_time_start(line)) return false;
  } else {
    if (!search_result_re().is_match(line)) return false;
    const RegexList& log = log_line_patterns();
    if (log[kLogDatePattern].is_match(line) || log[kLogBracketTimePattern].is_match(line)) return false;
  }
  if (all_ascii_digits(line.substr(0, line.find(':')))) return false;
  return !is_diagnostic_line(line);
}

ContentKind detect_content_kind(std::string_view content) {
  if (looks_like_diff(content)) return ContentKind::Diff;
  if (looks_like_html(content)) return ContentKind::Html;
  if (looks_like_search_results(content)) return ContentKind::SearchResults;
  if (looks_like_log(content)) return ContentKind::Log;
  return ContentKind::PlainText;
}

}  // namespace nolvex::compression
