/*
 * Tests the pattern helpers used by content detection. Each compiled regex is run against a table
 * of lines. Each hand-written shortcut (the diff header reader, the log-word scan, the
 * search-result reader) is compared with its regex on fixed and randomly built lines, so both must
 * give the same answer everywhere. The regexes are reached through accessor functions that return
 * references, and every test calls the accessor each time it needs one. The language table and the
 * log pattern list are also checked for their exact shape, and very long lines must still match.
 */
#include "engines/compression/detector_patterns.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engines/compression/detector.hpp"

namespace {

using namespace nolvex::compression;
using nolvex::text::Regex;
using namespace std::string_literals;

// One row of the match table. re points to an accessor function, so the table holds no Regex
// itself and fetches it per row; name only labels failures.
struct MatchCase {
  const Regex& (*re)();
  const char* name;
  std::string line;
  bool match;
};

// Hits are paired with near misses such as a leading space, a missing range, a missing trailing
// space or a longer tag name, which pins down where each pattern is anchored and what it requires.
TEST(DetectorPatterns, MatchTable) {
  const std::vector<MatchCase> cases = {
      {diff_header_re, "diff header", "diff --git a/x b/x", true},
      {diff_header_re, "diff header", "diff --gitx", true},
      {diff_header_re, "diff header", "diff --combined", false},  // the space is part of it
      {diff_header_re, "diff header", "diff --combined a.c", true},
      {diff_header_re, "diff header", "diff --cc a.c", true},
      {diff_header_re, "diff header", "diff --cc", false},
      {diff_header_re, "diff header", "@@ -1,3 +1,4 @@", true},
      {diff_header_re, "diff header", "@@ -1,3 +1,4 @@ def f():", true},
      {diff_header_re, "diff header", "@@ -1 +1 @@", false},
      {diff_header_re, "diff header", "@@@ -1 -1 +1,2 @@@", true},
      {diff_header_re, "diff header", "@@@@ -1,2 -1,2 -1,2 +1,3 @@@@", true},
      {diff_header_re, "diff header", "@@@ -1 +1,2 @@@", false},  // a combined header needs an old range
      {diff_header_re, "diff header", "--- a/file", true},
      {diff_header_re, "diff header", "--- file", false},
      {diff_header_re, "diff header", " diff --git a/x b/x", false},
      {diff_change_line_re, "change line", "+x", true},
      {diff_change_line_re, "change line", "- x", true},
      {diff_change_line_re, "change line", "-\tx", true},
      {diff_change_line_re, "change line", "+++ b/f", false},
      {diff_change_line_re, "change line", "--- a/f", false},
      {diff_change_line_re, "change line", "+-", false},
      {diff_change_line_re, "change line", "+", false},
      {diff_change_line_re, "change line", "", false},
      {head_re, "head", "<header>", false},
      {head_re, "head", "<HEAD>", true},
      {head_re, "head", "<head\tlang=en>", true},
      {body_re, "body", "<body class=x>", true},
      {html_open_re, "html", "<html>", true},
      {html_open_re, "html", "<htmlx>", false},
      {doctype_re, "doctype", "\n  <!DOCTYPE HTML>", true},
      {doctype_re, "doctype", "<!doctype\thtml>", true},
      {doctype_re, "doctype", "x <!DOCTYPE html>", false},
      {doctype_re, "doctype", "<!DOCTYPE svg>", false},
      {search_result_re, "search", "src/main.go:12: func main()", true},
      {search_result_re, "search", "a:1:", true},
      {search_result_re, "search", " src/main.go:12: func main()", false},
      {search_result_re, "search", "C:\\src\\main.go:12: x", false},
      {search_result_re, "search", "a:b:3:", false},
      {search_result_re, "search", "a:12", false},
      {search_result_re, "search", "a\u00A0b:1:", false},  // a no-break space is white space
  };
  // The message names the pattern and quotes the line, so a failing row can be found in the table.
  for (const MatchCase& c : cases) {
    EXPECT_EQ(c.re().is_match(c.line), c.match) << c.name << " on \"" << c.line << "\"";
  }
}

TEST(DetectorPatterns, HeaderLineAgreesWithThePattern) {
  // The plain-text alternatives are answered without the matcher; the
  // answer must be the pattern's own on each side of every prefix.
  std::vector<std::string> lines = {"@@ -1,3 +1,4 @@", "@@ -1 +1 @@", "@@@ -1 -1 +1,2 @@@", "@@", "@",
                                    "@@@@ -1,2 -3 -4 +5 @@@@", "x diff --git", "", "diff --", "--- b/x",
                                    "-- a/x", "+++ b/x", "diff --cc", "diff --combined"};
  // For each literal prefix the shortcut knows, six variants are tried: the bare prefix, one extra
  // character, the prefix short by its last character, a leading space, and a trailing CR or LF.
  // These probe both sides of where the literal comparison ends.
  for (const std::string_view prefix : kDiffHeaderLiteralPrefixes) {
    const std::string p(prefix);
    for (const std::string& line : {p, p + "x", p.substr(0, p.size() - 1), " " + p, p + "\r", p + "\n"}) {
      lines.push_back(line);
    }
  }
  // is_diff_header_line is the shortcut and diff_header_re the reference; they must agree on every
  // line.
  for (const std::string& line : lines) {
    EXPECT_EQ(is_diff_header_line(line), diff_header_re().is_match(line)) << line;
  }
}

TEST(DetectorPatterns, HunkHeaderLinesAgreeWithThePattern) {
  // Hunk headers are read without the matcher where that is exact; lines
  // built from their pieces, valid ones with one piece changed among them,
  // must get the pattern's answer. Non-ASCII spaces and digits are in the
  // pattern's classes too, so they are mixed in.
  const std::vector<std::string> pieces = {"@",  "@@", "@@@", " ",  "\t", "\v", "\x1c", "-",    "+",
                                           ",",  "1",  "23",  "x",  "\u00a0", "\u0663", "\u0085", ",\u0663"};
  const std::vector<std::string> valid = {
      "@@ -1,2 +3,4 @@", "@@\t-10,2\v+3,4 @@ f()", "@@@ -1 -2 +3 @@@", "@@@@ -1,2 -3 -4,5 +6,7 @@@@@ x",
      "@@@ -1,2 -3,4 +5 @@@", "@@ -1,2 +3,4 @@@", "@@@\u00a0-1 -2 +3 @@@", "@@@ -1,\u0663 -2 +3 @@@"};
  // A fixed seed makes the generated lines the same on every run, so a failure can be reproduced.
  std::uint32_t state = 2024;
  // One linear congruential step in 32-bit unsigned arithmetic, which wraps modulo 2^32. The low 8
  // bits are dropped before the modulo because the low bits of such a generator repeat with short
  // periods. bound must be nonzero.
  auto next = [&](std::uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  };
  std::vector<std::string> lines = valid;
  for (int k = 0; k < 20000; ++k) {
    std::string line;
    // Even iterations build a line from scratch: "@@" followed by 1 to 14 random pieces, so most
    // of these lines are malformed and exercise rejection.
    if (k % 2 == 0) {
      line = "@@";
      const std::uint32_t count = 1 + next(14);
      for (std::uint32_t j = 0; j < count; ++j) line += pieces[next(static_cast<std::uint32_t>(pieces.size()))];
    } else {
      // Odd iterations take a listed header and change one character of it, giving near misses of
      // each form.
      line = valid[next(static_cast<std::uint32_t>(valid.size()))];
      // Edits fall on character boundaries, so every line stays UTF-8.
      std::size_t at = next(static_cast<std::uint32_t>(line.size()));
      while (at > 0 && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) --at;
      std::size_t len = 1;
      while (at + len < line.size() && (static_cast<unsigned char>(line[at + len]) & 0xC0) == 0x80) ++len;
      const std::string& piece = pieces[next(static_cast<std::uint32_t>(pieces.size()))];
      // A coin flip decides between inserting the piece before the character and replacing the
      // character with it.
      if (next(2) == 0) {
        line.insert(at, piece);
      } else {
        line.replace(at, len, piece);
      }
    }
    lines.push_back(line);
  }
  std::size_t headers = 0;
  for (const std::string& line : lines) {
    const bool expected = diff_header_re().is_match(line);
    headers += expected ? 1 : 0;
    EXPECT_EQ(is_diff_header_line(line), expected) << line;
  }
  EXPECT_GT(headers, 1000u);  // the table must reach both answers often

  // A dense header of many ranges gets its answer in one pass.
  std::string dense = "@@@";
  // 100000 old ranges give a line of about half a megabyte. The two endings differ only in the
  // closing run of at signs, and only the run of three is accepted here.
  for (int i = 0; i < 100000; ++i) dense += " -1,2";
  EXPECT_TRUE(is_diff_header_line(dense + " +1,2 @@@"));
  EXPECT_FALSE(is_diff_header_line(dense + " +1,2 @@"));
}

TEST(DetectorPatterns, HtmlTagCount) {
  struct Case {
    std::string sample;
    std::size_t count;
  };
  // count returns the number of element-tag matches. Closing tags and names that merely begin like
  // a tag are not counted, while a capitalised name or a newline before the closing bracket still
  // is.
  const std::vector<Case> cases = {
      {"<header>", 1},   {"</div>", 0},   {"<divider>", 0},
      {"<div><span>", 2}, {"<DIV\n><Main>", 2}, {"<div <div>", 2},
      {"<scripts>", 0},  {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(html_tag_re().count(c.sample), c.count) << c.sample;
  }
}

TEST(DetectorPatterns, FirstLogPattern) {
  struct Case {
    std::string line;
    std::optional<std::size_t> position;
  };
  // position is the index of the first matching pattern in the log list, or none if no pattern
  // matches. Order decides ties: an error word after a date still gives 0, not the date's 3.
  const std::vector<Case> cases = {
      {"Error: disk full", 0},
      {"[error] lost connection", 0},
      {"ERRORS were found", std::nullopt},
      {"FAILURE", std::nullopt},
      {"Build FAILED.", 0},
      {"fatal: not a git repository", 0},
      {"warning: unused variable", 1},
      {"WARN low memory", 1},
      {"[INFO] Scanning", 2},
      {"debug: x", 2},
      {"2024-01-31 ERROR job failed", 0},     // the error word wins over the date
      {"2024-01-31 started", 3},
      {"  2024-01-31 started", 3},
      {"\u0662\u0660\u0662\u0664-\u0660\u0661-\u0663\u0661 started", 3},  // Arabic-Indic digits
      {"[12:30:05] started", 4},
      {"=====", 5},
      {"---", 5},
      {"--", std::nullopt},
      {"    FAILED tests/test_x.py::test_a", 0},
      {"SKIPPED test_y", 6},
      {"PASSED", 6},
      {"npm ERR! code E404", 7},
      {"  npm ERR! code E404", std::nullopt},
      {"yarn error x", 0},  // the error word comes first
      {"Traceback (most recent call last):", 8},
      {"    at com.example.Foo$1.run(Foo.java:10)", 9},
      {"    at \u00E9t\u00E9.run(x.js:1:2)", 9},
      {"    at new Foo (x.js:1:2)", std::nullopt},
      {"the quick brown fox", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(log_line_pattern_index(c.line), c.position) << c.line;
  }
  // log_line_patterns() is the compiled form of kLogLinePatterns, so both lists must be the same
  // length for an index to name the same pattern in each.
  EXPECT_EQ(log_line_patterns().size(), kLogLinePatterns.size());
}

// Every pattern tried in order by its matcher alone: what the word scan of
// ASCII lines must agree with.
std::optional<std::size_t> first_log_pattern_by_matchers(std::string_view line) {
  // Tries the compiled patterns strictly in list order and stops at the first hit. This gives the
  // reference answer that the faster scan must reproduce.
  const RegexList& patterns = log_line_patterns();
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    if (patterns[p].is_match(line)) return p;
  }
  return std::nullopt;
}

// Lines of up to seven pieces, cut, joined and framed at random.
std::vector<std::string> random_lines(const std::vector<std::string>& pieces) {
  // Seed 28 makes the lines repeat across runs. Each of the 20000 lines joins 0 to 7 pieces, so
  // empty lines are included.
  std::mt19937 rng(28);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> count(0, 7);
  std::vector<std::string> lines(20000);
  for (std::string& line : lines) {
    for (int k = count(rng); k > 0; --k) line += pieces[pick(rng)];
  }
  return lines;
}

TEST(DetectorPatterns, WordPatternsAreTheirWords) {
  // For each word pattern, the expected source is rebuilt from its word list as a case-insensitive
  // alternation bounded by word breaks, skipping empty slots. The stored text must equal it
  // exactly, so the scan's words and the regex cannot differ. For words a and b the result is
  // (?i)\b(a|b)\b.
  for (std::size_t p = 0; p < kLogWordPatterns; ++p) {
    std::string text = "(?i)\\b(";
    for (const std::string_view word : kLogPatternWords[p]) {
      if (word.empty()) continue;
      // A bar goes before every word except the first; the first is recognised because the text
      // still ends in the opening bracket.
      if (text.back() != '(') text += '|';
      text += word;
    }
    text += ")\\b";
    EXPECT_EQ(kLogLinePatterns[p], text);
  }
}

TEST(DetectorPatterns, FirstLogPatternAsTheMatchersFindIt) {
  // The cases probe word boundaries against letters, digits, underscores and non-ASCII letters, as
  // well as case folding, control characters, and the edges of each later pattern. The s suffix
  // keeps the embedded NULs, which a C string literal would cut off.
  const std::vector<std::string> table = {
      "ERROR", "error", "eRrOr", "xERROR", "ERRORx", "_ERROR", "ERROR_", "3ERROR", "ERROR3", "ERROR-x",
      "FAILED", "FAILE", "FAILEDS", "Critical", "CRITICALS", "warning: x", "WARNINGS", "info", "INFOS",
      "trace:debug", "TRACE_DEBUG", "debug ERROR", "info warn", "warn\terror", "a b c", "",
      "ERROR\u00e9", "\u00e9ERROR", "ERROR \u00e9", "\u00e9 WARN", "E\u0301RROR", "INFO\u212a",
      "ERROR\r", "\0ERROR\0"s, "2024-01-31 INFOx", "=== WARNx", "  at a.b(x) warn_",
      // The patterns after the word ones, at the edges of their runs.
      "2024-01-31", "\v\f2024-01-31x", "2024-01-3", "20245-01-31", "2024-001-31", "2024/01/31", " \r[12:30:05]",
      "[12:30:05", "[1:30:05]", "[12:30:055]", "==", "===", "====x", "---", "-- -", " ---", "\tPASSED", "passed",
      "PASSEDx", "  SKIPPED", "SKIPPE", "npm ERR!", "npm ERR", " npm ERR!", "yarn errors", "cargo error!",
      "xTraceback (most recent call last)y", "Traceback (most recent call last", "at a(", "at  a.b$c(", "at(",
      "at a (", "at a.b", "  at _(x", "\tat\t$(", "atx a(", "at a-b(", "    at \u00e9t\u00e9.run(x.js:1:2)",
  };
  for (const std::string& line : table) {
    EXPECT_EQ(log_line_pattern_index(line), first_log_pattern_by_matchers(line)) << line;
  }
  // Words cut, joined, cased and framed at random, some beside a letter that is not ASCII.
  const std::vector<std::string> pieces = {
      "ERROR", "Fail", "failed", "FATAL", "critical", "Warn", "WARNING", "info", "Debug", "TRACE", "ERRO",
      "RROR", "WARNINGS", "x", "_", "7", " ", "\t", ":", "[", "]", "-", ".", "\u00e9", "\u212a", "\u017f",
      "2024-01-31", "[12:30:05]", "===", "Traceback (most recent call last)", "  at a.b(",
      "PASSED", "SKIPPED", "FAILED", "npm ERR!", "yarn error", "cargo error", "at", "$", "(", "\v", "\r", "=", "1",
      "12", "2024", "a.b",
  };
  // Random pieces reach combinations the table misses, such as words fused with one another or
  // with a non-ASCII letter.
  for (const std::string& line : random_lines(pieces)) {
    EXPECT_EQ(log_line_pattern_index(line), first_log_pattern_by_matchers(line)) << line;
  }
}

// ASCII lines are read without the matchers. A letter beyond ASCII at a
// line's end leaves its answer as it was and sends it to the matchers, so the
// two readings must agree on every line.
TEST(DetectorPatterns, SearchResultLinesReadAlikeWithAndWithoutTheMatchers) {
  const std::vector<std::string> pieces = {
      "src/a.c", "x", ":", ":", "12", "7", " ", "\t", "\v", "-", ".", "[", "]", "2024-01-31", "[12:30:05]",
      "error", "Warning", "note", "fatal", "info", "errors", "_", "C:\\a",
  };
  for (const std::string& line : random_lines(pieces)) {
    EXPECT_EQ(is_search_result_line(line), is_search_result_line(line + "\u00e9")) << line;
  }
}

// Collects the name of each language with at least one matching pattern. The break stops after the
// first hit, since one hit is enough to add the name.
std::set<std::string> languages_of(std::string_view line) {
  std::set<std::string> out;
  for (const LanguagePatterns& lang : language_patterns()) {
    for (std::size_t i = 0; i < lang.patterns.size(); ++i) {
      if (lang.patterns[i].is_match(line)) {
        out.insert(std::string(lang.name));
        break;
      }
    }
  }
  return out;
}

TEST(DetectorPatterns, LanguageTable) {
  // The table must list exactly these six languages in this order, with 16 expressions in total,
  // so adding or dropping a pattern fails here.
  std::vector<std::string> names;
  std::size_t expressions = 0;
  for (const LanguagePatterns& lang : language_patterns()) {
    names.emplace_back(lang.name);
    expressions += lang.patterns.size();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"python", "javascript", "typescript", "go", "rust", "java"}));
  EXPECT_EQ(expressions, 16u);

  using Set = std::set<std::string>;
  struct Case {
    std::string line;
    Set languages;
  };
  // One line may belong to several languages, and the set is compared whole. For example, "x:
  // string" matches none, while ": string" matches typescript, so that pattern needs the colon at
  // the start.
  const std::vector<Case> cases = {
      {"@decorator", Set{"python", "java"}},
      {"  @Override", Set{"python", "java"}},
      {"pub fn main() {", Set{"rust"}},
      {"const x = 1;", Set{"javascript"}},
      {"x: string", Set{}},
      {": string", Set{"typescript"}},
      {"def main():", Set{"python"}},
      {"    \"\"\"Docstring.", Set{"python"}},
      {"if __name__ == \"__main__\":", Set{"python"}},
      {"class Foo:", Set{"python", "javascript"}},
      {"import os", Set{"python", "javascript", "go"}},
      {"func (s *Server) Run() {", Set{"go"}},
      {"#[derive(Debug)]", Set{"rust"}},
      {"public class Foo {", Set{"java"}},
      {"package com.example;", Set{"go", "java"}},
      {"interface Foo {", Set{"typescript"}},
      {"module.exports = x", Set{"javascript"}},
      {"the quick brown fox", Set{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(languages_of(c.line), c.languages) << c.line;
  }
}

// Long lines must neither exhaust the matcher nor pass for a miss.
TEST(DetectorPatterns, LongLines) {
  // A combined header of 1000 old ranges whose numbers grow to four digits must still be accepted.
  std::string header = "@@@";
  for (int i = 0; i < 1000; ++i) header += " -" + std::to_string(i * 10 + 1) + ",7";
  header += " +1,9 @@@";
  EXPECT_TRUE(diff_header_re().is_match(header));

  // A ten-million-byte line must match as a header but not as a change line, and the whole text
  // must be detected as Diff.
  const std::string line = "diff --git a/" + std::string(10'000'000, 'y');
  EXPECT_TRUE(diff_header_re().is_match(line));
  EXPECT_FALSE(diff_change_line_re().is_match(line));
  EXPECT_EQ(detect_content_kind(line), ContentKind::Diff);
}

}  // namespace
