// The regular expressions of the content detector, each built on first use
// (thread-safe, once per process) and shared read-only afterwards. The texts
// are written here exactly as they are meant; the regex layer gives `\w`,
// `\s` and `\b` their Unicode meanings when compiling them.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "text/regex.hpp"

namespace nolvex::compression {

inline constexpr std::string_view kDiffHeaderPattern =
    R"(^(diff --git|diff --combined |diff --cc |--- a/|@@\s+-\d+,\d+\s+\+\d+,\d+\s+@@|@@@+\s+-\d+(?:,\d+)?\s+(?:-\d+(?:,\d+)?\s+)+\+\d+(?:,\d+)?\s+@@@+))";
// The alternatives of the header pattern that are plain text. A line that
// begins with one of them matches, and every other alternative begins with
// "@@", so only such lines need the matcher (whose first use, and whose
// backtracking over a long dense hunk header, cost memory).
inline constexpr std::array<std::string_view, 4> kDiffHeaderLiteralPrefixes = {
    "diff --git", "diff --combined ", "diff --cc ", "--- a/"};
inline constexpr std::string_view kDiffHunkHeaderStart = "@@";
inline constexpr std::string_view kDiffChangeLinePattern = R"(^[+-][^+-])";
inline constexpr std::string_view kDoctypePattern = R"((?i)^\s*<!doctype\s+html)";
inline constexpr std::string_view kHtmlOpenPattern = R"((?i)<html[\s>])";
inline constexpr std::string_view kHeadPattern = R"((?i)<head[\s>])";
inline constexpr std::string_view kBodyPattern = R"((?i)<body[\s>])";
inline constexpr std::string_view kHtmlTagPattern =
    R"((?i)<(div|span|script|style|link|meta|nav|header|footer|aside|article|section|main)[\s>])";
inline constexpr std::string_view kSearchResultPattern = R"(^[^\s:]+:\d+:)";

// Tried in order on a log line; the first that matches decides. Positions 0
// and 1 are the error and warning words.
inline constexpr std::array<std::string_view, 10> kLogLinePatterns = {
    R"((?i)\b(ERROR|FAIL|FAILED|FATAL|CRITICAL)\b)",
    R"((?i)\b(WARN|WARNING)\b)",
    R"((?i)\b(INFO|DEBUG|TRACE)\b)",
    R"(^\s*\d{4}-\d{2}-\d{2})",
    R"(^\s*\[\d{2}:\d{2}:\d{2}\])",
    R"(^={3,}|^-{3,})",
    R"(^\s*PASSED|^\s*FAILED|^\s*SKIPPED)",
    R"(^npm ERR!|^yarn error|^cargo error)",
    R"(Traceback \(most recent call last\))",
    R"(^\s*at\s+[\w.$]+\()",
};
// The first three patterns are each one of a few words, whole and in any
// case: their words, in the patterns' order.
inline constexpr std::size_t kLogWordPatterns = 3;
inline constexpr std::array<std::array<std::string_view, 5>, kLogWordPatterns> kLogPatternWords = {{
    {"ERROR", "FAIL", "FAILED", "FATAL", "CRITICAL"},
    {"WARN", "WARNING"},
    {"INFO", "DEBUG", "TRACE"},
}};
inline constexpr std::size_t kLogErrorPattern = 0;
inline constexpr std::size_t kLogWarningPattern = 1;
inline constexpr std::size_t kLogDatePattern = 3;
inline constexpr std::size_t kLogBracketTimePattern = 4;

struct LanguagePatternTexts {
  std::string_view name;
  std::vector<std::string_view> patterns;
};

// Source-code signatures per language, in table order. Routing does not use
// them: source code takes the plain-text road.
const std::vector<LanguagePatternTexts>& language_pattern_texts();

const text::Regex& diff_header_re();
// Whether the line matches the header pattern.
bool is_diff_header_line(std::string_view line);
const text::Regex& diff_change_line_re();
const text::Regex& doctype_re();
const text::Regex& html_open_re();
const text::Regex& head_re();
const text::Regex& body_re();
const text::Regex& html_tag_re();
const text::Regex& search_result_re();

// A fixed-size, ordered list of compiled expressions.
class RegexList {
 public:
  explicit RegexList(const std::vector<std::string_view>& texts);
  std::size_t size() const { return items_.size(); }
  const text::Regex& operator[](std::size_t i) const { return *items_[i]; }

 private:
  std::vector<std::unique_ptr<const text::Regex>> items_;
};

const RegexList& log_line_patterns();

struct LanguagePatterns {
  std::string_view name;
  RegexList patterns;
};
const std::vector<LanguagePatterns>& language_patterns();

}  // namespace nolvex::compression
