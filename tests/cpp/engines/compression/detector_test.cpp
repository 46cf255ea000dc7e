/*
 * Tests detect_content_kind and its helpers end to end. Texts are built from repeated prose with
 * one chosen line, from generated HTML, from search hits and from log lines, and the detected kind
 * is compared by name so failures print readable kinds. Thresholds are marked by pairs just above
 * and just below each limit: how deep into the text a diff header is looked for, how many element
 * tags each combination of document markers needs, and what share of lines must be search hits or
 * log lines. utf8_prefix and is_search_result_line are checked directly, and real log files are
 * read when their folder exists.
 */
#include "engines/compression/detector.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nolvex::compression::ContentKind;
using nolvex::compression::detect_content_kind;
using nolvex::compression::is_search_result_line;
using nolvex::compression::utf8_prefix;

// Maps a kind to its name for failure messages. The final return covers a value outside the listed
// cases.
const char* kind_name(ContentKind k) {
  switch (k) {
    case ContentKind::JsonArray: return "JsonArray";
    case ContentKind::Diff: return "Diff";
    case ContentKind::Html: return "Html";
    case ContentKind::SearchResults: return "SearchResults";
    case ContentKind::Log: return "Log";
    case ContentKind::PlainText: return "PlainText";
  }
  return "?";
}

// Puts sep between lines and none after the last, so an empty list gives an empty string and n
// lines give n - 1 separators.
std::string join(const std::vector<std::string>& lines, const char* sep = "\n") {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += sep;
    out += lines[i];
  }
  return out;
}

std::vector<std::string> repeat(const std::string& line, std::size_t n) {
  return std::vector<std::string>(n, line);
}

const std::string kProse = "The quick brown fox jumps over the lazy dog";

// Builds total copies of filler and puts line at index, which must be below total. Since index
// counts from zero, index 499 is the 500th line.
std::string with_line_at(std::size_t total, std::size_t index, const std::string& line,
                         const std::string& filler = kProse) {
  std::vector<std::string> lines = repeat(filler, total);
  lines[index] = line;
  return join(lines);
}

struct KindCase {
  const char* name;
  std::string text;
  ContentKind kind;
};

void expect_kinds(const std::vector<KindCase>& cases) {
  for (const KindCase& c : cases) {
    EXPECT_EQ(kind_name(detect_content_kind(c.text)), std::string(kind_name(c.kind))) << c.name;
  }
}

TEST(DetectContentKind, DiffSample) {
  expect_kinds({
      {"git header among prose", with_line_at(400, 200, "diff --git a/x b/x"), ContentKind::Diff},
      {"header as line 500", with_line_at(520, 499, "diff --git a/x b/x"), ContentKind::Diff},
      {"header as line 501", with_line_at(520, 500, "diff --git a/x b/x"), ContentKind::PlainText},
      {"hunk header with counts", with_line_at(400, 10, "@@ -1,3 +1,4 @@"), ContentKind::Diff},
      {"hunk header without counts", with_line_at(400, 10, "@@ -1 +1 @@"), ContentKind::PlainText},
      {"header ending in CR", with_line_at(10, 3, "diff --git a/x b/x\r"), ContentKind::Diff},
      {"change lines alone", join({"+added", "-removed", "+again"}), ContentKind::PlainText},
  });
}

// Marker lines come first, then tags lines of <div>x</div>; each line ends in a newline, and each
// div line adds one opening tag.
std::string html_sample(bool doctype, bool html, bool head, bool body, std::size_t tags) {
  std::string s;
  if (doctype) s += "<!DOCTYPE html>\n";
  if (html) s += "<html>\n";
  if (head) s += "<head>\n";
  if (body) s += "<body>\n";
  for (std::size_t i = 0; i < tags; ++i) s += "<div>x</div>\n";
  return s;
}

// The smallest element-tag count that makes HTML, per flag combination;
// 0 means none is needed, -1 that none suffices.
TEST(DetectContentKind, HtmlThresholds) {
  struct Row {
    bool doctype, html, head, body;
    int smallest;
  };
  const std::vector<Row> rows = {
      {true, true, false, false, 0},   {true, true, true, true, 0},
      {true, false, true, true, 0},    {true, false, true, false, 4},
      {true, false, false, true, 4},   {true, false, false, false, 7},
      {false, true, true, true, 7},    {false, true, true, false, 10},
      {false, true, false, true, 10},  {false, true, false, false, -1},
      {false, false, true, true, -1},  {false, false, false, false, -1},
  };
  // For a threshold n, the sample with n tags must be HTML and the one with n - 1 must not. Rows
  // marked -1 must stay non-HTML even with 30 tags. For example, doctype with head but no body
  // needs 4 tags, so 3 fail.
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "doctype=" << r.doctype << " html=" << r.html
                                    << " head=" << r.head << " body=" << r.body);
    if (r.smallest < 0) {
      EXPECT_NE(detect_content_kind(html_sample(r.doctype, r.html, r.head, r.body, 30)),
                ContentKind::Html);
      continue;
    }
    const auto n = static_cast<std::size_t>(r.smallest);
    EXPECT_EQ(detect_content_kind(html_sample(r.doctype, r.html, r.head, r.body, n)),
              ContentKind::Html);
    if (n > 0) {
      EXPECT_NE(detect_content_kind(html_sample(r.doctype, r.html, r.head, r.body, n - 1)),
                ContentKind::Html);
    }
  }
  // The doctype counts only at the start of the sample, after white space.
  EXPECT_EQ(detect_content_kind("\n  " + html_sample(true, false, false, true, 4)), ContentKind::Html);
  EXPECT_NE(detect_content_kind("x " + html_sample(true, false, false, true, 4)), ContentKind::Html);
}

TEST(DetectContentKind, HtmlSampleIsCutOnACharacter) {
  // utf8_prefix keeps at most 3000 bytes but never splits a multi-byte character. An é on bytes
  // 2999 and 3000 is dropped whole, leaving 2999 bytes; one ending at byte 2999 fits, giving 3000;
  // and a four-byte emoji starting at 2997 leaves 2997.
  const std::string ascii(4000, 'a');
  EXPECT_EQ(utf8_prefix(ascii, 3000).size(), 3000u);
  EXPECT_EQ(utf8_prefix("short", 3000), "short");

  std::string two = std::string(2999, 'a') + "\u00E9" + std::string(999, 'a');  // bytes 2999, 3000
  EXPECT_EQ(utf8_prefix(two, 3000).size(), 2999u);
  std::string before = std::string(2998, 'a') + "\u00E9" + std::string(1000, 'a');  // 2998, 2999
  EXPECT_EQ(utf8_prefix(before, 3000).size(), 3000u);
  std::string four = std::string(2997, 'a') + "\U0001F600" + "aaa";  // 2997..3000
  EXPECT_EQ(utf8_prefix(four, 3000).size(), 2997u);

  // A tag that begins inside the sample but ends past it is not counted.
  std::string page = html_sample(true, false, false, true, 3);
  // The padding puts "<div>" at bytes 2996 to 3000, so its closing bracket falls just past the
  // 3000-byte sample. The second page starts the tag one byte earlier, which brings it inside the
  // sample and makes it the fourth tag needed.
  page += std::string(3000 - page.size() - 4, ' ') + "<div>" + std::string(100, ' ');
  EXPECT_NE(detect_content_kind(page), ContentKind::Html);
  page = html_sample(true, false, false, true, 3);
  page += std::string(3000 - page.size() - 5, ' ') + "<div>" + std::string(100, ' ');
  EXPECT_EQ(detect_content_kind(page), ContentKind::Html);
}

TEST(DetectContentKind, SearchResults) {
  const std::string hit = "src/main.go:12: func main() {";
  // One hit among three non-blank lines is enough, but one among four is not. Lines that are empty
  // or hold only a CR are left out of the count.
  expect_kinds({
      {"1 of 3", join({hit, kProse, kProse}), ContentKind::SearchResults},
      {"1 of 4", join({hit, kProse, kProse, kProse}), ContentKind::PlainText},
      {"blank lines do not count", join(repeat("", 99)) + "\n" + hit + "\n" + join(repeat(kProse, 5)),
       ContentKind::SearchResults},
      {"CR-only lines are blank", join(repeat("\r", 50)) + "\n" + hit + "\n" + kProse + "\n" + kProse,
       ContentKind::SearchResults},
      {"search results beat the log test",
       join(repeat("src/a.go:10:\tlog.Printf(\"ERROR: request failed\")", 6)), ContentKind::SearchResults},
      {"a leading space is no path", join(repeat(" " + hit, 5)), ContentKind::PlainText},
  });
}

// Time stamps look like "path:line:" to the search pattern but are logs.
TEST(DetectContentKind, TimestampsAreNotSearchResults) {
  struct LineCase {
    std::string line;
    bool search;
  };
  // A bare number of ASCII digits before the colons is read as a time, not a path. So "12:34:
  // text" is rejected, while a letter before the number or non-ASCII digits make it a path again.
  const std::vector<LineCase> lines = {
      {"src/main.go:12: func main()", true},
      {"a:1:", true},
      {"2024-05-01T10:00:00.123Z worker started", false},
      {"  2024-05-01T10:00:00Z x", false},
      {"[10:00:17] worker started", false},
      {"10:00:00.123 [main] INFO started", false},
      {"12:34: text", false},
      {"x12:34: text", true},
      {"\u0661\u0662:34: text", true},  // only ASCII digits make a bare number
  };
  for (const LineCase& c : lines) {
    EXPECT_EQ(is_search_result_line(c.line), c.search) << c.line;
  }

  std::vector<std::string> iso, bracketed, clock;
  // Twenty lines of each time-stamp form; the zero padding keeps the seconds at two digits.
  for (int i = 0; i < 20; ++i) {
    const std::string t = "10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    iso.push_back("2024-05-01T" + t + ".1234567Z step " + std::to_string(i) + " done");
    bracketed.push_back("[" + t + "] step " + std::to_string(i) + " done");
    clock.push_back(t + ".123 [main] INFO step " + std::to_string(i) + " done");
  }
  expect_kinds({
      {"ISO time stamps", join(iso), ContentKind::Log},
      {"bracketed times", join(bracketed), ContentKind::Log},
      {"clock times with a level", join(clock), ContentKind::Log},
  });
}

// Compiler, type-checker and linter diagnostics name a place but are log
// lines: "path:line[:col]: " and a level word.
TEST(DetectContentKind, DiagnosticsAreNotSearchResults) {
  struct LineCase {
    std::string line;
    bool search;
  };
  // A level word right after "path:line[:col]: " with one space, followed by a colon, makes a
  // diagnostic. A longer word, a level word later in the line, two spaces, no space, or a
  // non-numeric column keep the line a search hit.
  const std::vector<LineCase> lines = {
      {"app/models.py:12: error: Incompatible return value type", false},
      {"app/models.py:13: note: Revealed type is \"builtins.int\"", false},
      {"src/lua.c:120:5: warning: ISO C90 forbids mixed declarations", false},
      {"src/lua.c:7:10: fatal error: missing.h: No such file or directory", false},
      {"a.rs:3:1: Error: unexpected token", false},
      {"a.js:3: INFO: done", false},
      {"a.py:3:", true},
      {"a.py:3: errors = []", true},  // a word that only begins like one
      {"a.py:3: return error", true},
      {"a.py:3:x: error: y", true},
      {"a.py:3:  error: two spaces", true},
      {"a.py:3:error: no space", true},
      {"src/main.go:12: func main()", true},
  };
  for (const LineCase& c : lines) {
    EXPECT_EQ(is_search_result_line(c.line), c.search) << c.line;
  }
  std::vector<std::string> mypy;
  // Sixty diagnostics across seven files, plus a summary line, must come out as Log rather than
  // SearchResults.
  for (int i = 0; i < 60; ++i) {
    mypy.push_back("app/m" + std::to_string(i % 7) + ".py:" + std::to_string(10 + i) +
                   ": error: Argument 1 has incompatible type \"str\"  [arg-type]");
  }
  mypy.push_back("Found 60 errors in 7 files (checked 31 source files)");
  expect_kinds({{"type-checker output", join(mypy), ContentKind::Log}});
}

TEST(DetectContentKind, GithubActionsLogTakesTheLogRoad) {
  const std::string log = join({
      "2026-06-21T05:34:27.7226797Z Current runner version: '2.335.1'",
      "2026-06-21T05:34:27.7262230Z ##[group]Runner Image Provisioner",
      "2026-06-21T05:34:27.7263597Z Hosted Compute Agent",
      "2026-06-21T05:34:27.7264647Z Version: 20260611.554",
      "2026-06-21T05:34:27.7268919Z Worker ID: {b2d9ea7a-1bd3-4d94-92e2-f80c9d0ec256}",
      "2026-06-21T05:34:27.7271179Z ##[endgroup]",
      "2026-06-21T05:34:31.1180140Z ##[group]Run npm ci",
      "2026-06-21T05:34:36.4328280Z npm warn deprecated inflight@1.0.6: This module is not supported",
      "2026-06-21T05:34:59.4039210Z added 677 packages in 28s",
      "2026-06-21T05:35:02.0100000Z ##[error]Process completed with exit code 1.",
  });
  // Every line starts with an ISO time stamp, and some carry group or error markers; the whole
  // text must read as Log.
  EXPECT_EQ(detect_content_kind(log), ContentKind::Log);
}

// Puts a CR before every LF and one at the end, so every line, including the last, ends in CR.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out + "\r";
}

TEST(DetectContentKind, LogThresholds) {
  // Lines matching only the rule pattern, the error pattern, and prose.
  auto log = [](int rules, int errors, int prose) {
    std::vector<std::string> lines;
    for (int i = 0; i < errors; ++i) lines.push_back("ERROR step " + std::to_string(i) + " broke");
    for (int i = 0; i < rules; ++i) lines.push_back("==========");
    for (int i = 0; i < prose; ++i) lines.push_back(kProse);
    return join(lines);
  };
  // The trailing comments give the score each text reaches: 0.5 passes and anything below it
  // fails. CR endings and trailing blank lines leave the result unchanged.
  expect_kinds({
      {"4 of 10, no error", log(4, 0, 6), ContentKind::Log},                 // 0.5
      {"3 of 10, one error", log(2, 1, 7), ContentKind::PlainText},          // 0.49999999999999994
      {"3 of 10, two errors", log(1, 2, 7), ContentKind::Log},               // 0.55
      {"1 of 20", log(1, 0, 19), ContentKind::PlainText},                   // ratio below 0.1
      {"CR line endings", crlf(log(4, 0, 6)), ContentKind::Log},
      {"3 of 10 with CRs", crlf(log(2, 1, 7)), ContentKind::PlainText},
      {"blank lines do not count", log(4, 0, 6) + join(repeat("", 40)), ContentKind::Log},
      {"prose", join(repeat(kProse, 30)), ContentKind::PlainText},
  });
}

TEST(DetectContentKind, RealLogsWhenPresent) {
  const std::filesystem::path dir = std::filesystem::path(NOLVEX_SOURCE_DIR) / "../shared/data/logs";
  const std::vector<std::string> files = {
      "gha_poki_colony-job.log",
      "npm_anthropic-customer-support-agent_ci-tsc-outdated-ls_gha-timestamps.log",
  };
  // Skips instead of failing when the shared data folder is absent. Each file is read whole in
  // binary mode, so CR bytes reach the detector unchanged.
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no shared data";
  for (const std::string& f : files) {
    std::ifstream in(dir / f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(kind_name(detect_content_kind(ss.str())), std::string("Log")) << f;
  }
}

}  // namespace
