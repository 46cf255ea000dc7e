#include "engines/compression/log_compressor_lines.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace nolvex::compression;

std::vector<LogLine> classify(const std::vector<std::string_view>& lines) {
  return classify_log_lines(lines, default_log_config());
}

std::vector<bool> trace_flags(const std::vector<std::string_view>& lines) {
  std::vector<bool> out;
  for (const auto& l : classify(lines)) out.push_back(l.in_trace);
  return out;
}

TEST(LogLevelClassifier, LevelWords) {
  struct Case {
    std::string_view line;
    LogLevel level;
  };
  const Case cases[] = {
      {"[ERROR] disk full", LogLevel::Error},
      {"ERROR: disk full", LogLevel::Error},
      {"ERRORS found", LogLevel::None},  // touching an identifier byte
      {"error_count=3", LogLevel::None},
      {"xERROR and ERROR", LogLevel::Error},  // the second occurrence counts
      {"FATAL crash", LogLevel::Error},
      {"a critical path", LogLevel::Error},
      {"CRITICAL", LogLevel::Error},
      {"test_x ... FAILED", LogLevel::Fail},  // whole word, not its FAIL prefix
      {"FAILEDX", LogLevel::None},           // and FAIL is not retried there
      {"Failed to open", LogLevel::Fail},
      {"WARNING: deprecated", LogLevel::Warn},
      {"warning: unused variable", LogLevel::Warn},
      {"2024-05-01 INFO started", LogLevel::Info},
      {"Debug: x", LogLevel::Debug},
      {"TRACE enter", LogLevel::Trace},
      {"Errors and warning", LogLevel::Warn},  // "Errors" is passed over
      {"Errors and warnings", LogLevel::None},
      {"WARN then ERROR", LogLevel::Warn},      // the first whole word decides
      {"eRROR ErRoR", LogLevel::None},           // case-sensitive
      {"\xc3\xa9" "ERROR\xc3\xa9", LogLevel::Error},  // non-ASCII bytes do not block
      {"libgpg-error-dev", LogLevel::Error},
      {"", LogLevel::None},
  };
  const LevelClassifier& c = default_log_config().level_classifier;
  for (const auto& tc : cases) EXPECT_EQ(c.classify(tc.line), tc.level) << tc.line;
}

// The level word of a line read the plain way: each maximal run of
// identifier bytes in order, asked of the classifier alone in a string of its
// own (the word table itself is checked in LevelWords above).
LogLevel plain_level(std::string_view line) {
  const LevelClassifier& c = default_log_config().level_classifier;
  std::size_t i = 0;
  while (i < line.size()) {
    if (!is_ident_byte(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && is_ident_byte(static_cast<unsigned char>(line[i]))) ++i;
    if (const LogLevel level = c.classify(std::string(line.substr(start, i - start))); level != LogLevel::None) {
      return level;
    }
  }
  return LogLevel::None;
}

// The classifier reads a line sixteen bytes at a time: words that straddle or
// end at a block's edge, runs carried over several blocks, and a line that is
// a view into longer text (the bytes after it must not join its last word).
TEST(LogLevelClassifier, BlockEdgesAndViews) {
  const LevelClassifier& c = default_log_config().level_classifier;
  struct Case {
    std::string_view line;
    LogLevel level;
  };
  const Case cases[] = {
      {"0123456789abcdERROR x", LogLevel::None},       // ERROR ends a 19-byte run
      {"0123456789abc ERROR x", LogLevel::Error},      // from byte 14 into the next block
      {"0123456789a WARN", LogLevel::Warn},            // ends with the first block
      {"0123456789ab WARN", LogLevel::Warn},           // ends one byte into the second
      {"0123456789abcde INFO", LogLevel::Info},        // starts the second block
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa INFO", LogLevel::Info},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaINFO", LogLevel::None},
      {"--------------------------------ERROR", LogLevel::Error},
      {"WARN", LogLevel::Warn},
      {"x WARNING", LogLevel::Warn},
  };
  for (const auto& tc : cases) EXPECT_EQ(c.classify(tc.line), tc.level) << tc.line;

  const std::string text = "see ERRORS, ERRORS and INFOs: 0123456789 INFORMATION";
  for (std::size_t from = 0; from < text.size(); ++from) {
    for (std::size_t to = from; to <= text.size(); ++to) {
      const std::string_view view = std::string_view(text).substr(from, to - from);
      EXPECT_EQ(c.classify(view), plain_level(view)) << "[" << view << "]";
    }
  }
}

TEST(LogLevelClassifier, AgreesWithAPlainScanOnGeneratedLines) {
  const std::vector<std::string> pieces = {
      "ERROR", "error", "Error", "FATAL", "CRITICAL", "critical", "FAIL", "FAILED", "failed", "Fail",
      "WARN", "WARNING", "warning", "Warn", "INFO", "info", "DEBUG", "Debug", "TRACE", "trace",
      "ERRORS", "eRROR", "FAILE", "INF", "WARNINGS", "Criticals", "xINFO", "info_", "2026", "0x1f",
      "a", "build", "_", " ", " ", ":", "[", "]", "-", "=", "\xc3\xa9", "\t", "/", "."};
  std::mt19937 gen(28);
  const LevelClassifier& c = default_log_config().level_classifier;
  for (int n = 0; n < 20000; ++n) {
    std::string line;
    const int parts = std::uniform_int_distribution<int>(0, 24)(gen);
    for (int k = 0; k < parts; ++k) {
      line += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(gen)];
    }
    ASSERT_EQ(c.classify(line), plain_level(line)) << "[" << line << "]";
  }
}

TEST(LogSummaryLines, Rules) {
  struct Case {
    std::string_view line;
    bool summary;
  };
  const Case cases[] = {
      {"=== 3 failed ===", true},
      {"---", true},
      {" === indented", false},  // tests look at the untrimmed line
      {"3 passed, 1 failed in 2.5s", true},
      {"12 error", true},
      {"3passed", false},
      {"3 apples", false},
      {"Tests: 5 passed", true},
      {"Test:   \t7 ok", true},
      {"Tests 12 of 12", true},
      {"Suites: 2 total", true},
      {"Test run failed", false},  // the prefix "Test " decides alone
      {"Testing failed", true},    // no prefix; a build start with an outcome
      {"Build succeeded", true},
      {"Compile complete", true},
      {"Build started", false},
      {"TOTAL 45 lines", true},
      {"Summary of results", true},
      {"Total: 3", true},
      {"total: 3", false},
      {"", false},
  };
  for (const auto& tc : cases) EXPECT_EQ(is_summary_line(tc.line), tc.summary) << tc.line;
}

TEST(LogTraceStart, Kinds) {
  struct Case {
    std::string_view line;
    std::optional<TraceKind> kind;
  };
  const Case cases[] = {
      {"Traceback (most recent call last):", TraceKind::Python},
      {"   Traceback (most recent call last):", TraceKind::Python},
      {"  File \"/app/x.py\", line 12", TraceKind::Python},
      {"  File \"/app/x.py\", line 12, in main", std::nullopt},
      {"  File \"/app/x.py\", line 12\r", std::nullopt},
      {"    at f (/src/app.js:10:5)", TraceKind::JsFrame},
      {"at Object.<anonymous> (/src/app.js:10:5)", TraceKind::JsFrame},
      {"\tat com.example.Foo$Bar.run(Foo.java:42)", TraceKind::JavaFrame},
      {"at (Foo.java:42)", std::nullopt},  // empty name
      {"at foo bar(x)", std::nullopt},     // a space in the name
      {" --> src/main.rs:3:5", TraceKind::CompilerLocation},
      {"--> src/main.rs:3", std::nullopt},
      {"12:  0x7fff5fbff", TraceKind::NativeFrame},
      {"3:0xA", TraceKind::NativeFrame},
      {"12:\t0x7fff", std::nullopt},  // spaces only
      {"12:  0x", std::nullopt},
      {"plain text", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& tc : cases) EXPECT_EQ(trace_start_kind(tc.line), tc.kind) << tc.line;
}

// The leading digits are read eight bytes a step: runs of every length up to
// past two words, ended by bytes next to the digits in value or sharing a
// nibble with them, decide as the rules say.
TEST(LogLineStarts, DigitRunsOfEveryLength) {
  const std::string_view followers[] = {" ", ":", "/", ";", "\xb5", "\x1a", "a", ""};
  for (std::size_t n = 0; n <= 20; ++n) {
    const std::string digits = std::string("98765432109876543210").substr(0, n);
    for (const std::string_view follower : followers) {
      const bool space = follower == " ";
      const bool colon = follower == ":";
      const std::string summary = digits + std::string(follower) + "passed in 2.50 seconds";
      EXPECT_EQ(is_summary_line(summary), n > 0 && space) << summary;
      const std::string frame = digits + std::string(follower) + "  0x7fff5fbff8c0 in main";
      EXPECT_EQ(trace_start_kind(frame), n > 0 && colon ? std::optional(TraceKind::NativeFrame) : std::nullopt)
          << frame;
      const std::string location = "src/app.js:" + digits + std::string(follower) + "5) more text after";
      EXPECT_EQ(has_line_col_location(location), n > 0 && colon) << location;
    }
    // A run that reaches the line's end.
    EXPECT_FALSE(is_summary_line(digits)) << digits;
    EXPECT_EQ(trace_start_kind(digits), std::nullopt) << digits;
  }
}

// Only an ASCII first byte that is no white space skips the trim: a line led
// by other white space, ASCII or not, is read past it.
TEST(LogLineStarts, LeadingWhiteSpaceOfEveryKind) {
  struct Case {
    std::string_view lead;
    bool trimmed;
  };
  const Case cases[] = {
      {"", true},          {" ", true},         {"\t", true},          {"\n", true},          {"\v", true},
      {"\f", true},        {"\r", true},        {"\xc2\xa0", true},    {"\xe3\x80\x80", true}, {"\x08", false},
      {"\x0e", false},     {"\x1f", false},     {"!", false},          {"\xc3\xa9", false},   {"\xff", false},
  };
  for (const auto& tc : cases) {
    const std::string traceback = std::string(tc.lead) + "Traceback (most recent call last):";
    EXPECT_EQ(trace_start_kind(traceback), tc.trimmed ? std::optional(TraceKind::Python) : std::nullopt) << traceback;
    const std::string frame = std::string(tc.lead) + "at C.d(C.java:2)";
    EXPECT_EQ(trace_flags({"at A.b(A.java:1)", frame}), (std::vector<bool>{true, tc.trimmed})) << frame;
  }
}

TEST(LogTraceStart, LineColumnLocation) {
  EXPECT_TRUE(has_line_col_location("a.c:10:5"));
  EXPECT_TRUE(has_line_col_location("x:y:1:2: error"));
  EXPECT_FALSE(has_line_col_location("a.c:10:"));
  EXPECT_FALSE(has_line_col_location("a.c::5"));
  EXPECT_FALSE(has_line_col_location("a.c:10"));
  EXPECT_FALSE(has_line_col_location(""));
}

TEST(LogTraceState, PythonTrace) {
  const std::vector<std::string_view> lines = {
      "starting",
      "Traceback (most recent call last):",
      "  File \"/app/w.py\", line 4, in run",
      "",
      "\tresult = f()",
      "ValueError: bad",  // upper-case start continues
      "During handling of the above exception",
      "next step",        // lower-case start ends it
      "Traceback (most recent call last):",
      "\r",               // not empty, not indented, nothing after trimming
      "  File \"/app/w.py\", line 9",  // ends nothing open: opens a trace itself
      "done",
  };
  EXPECT_EQ(trace_flags(lines),
            (std::vector<bool>{false, true, true, true, true, true, true, false, true, false, true, false}));
}

TEST(LogTraceState, LongRunsSplitAtTheLimit) {
  std::vector<std::string_view> lines(25, "at f (/a.js:1:2)");
  const auto recs = classify(lines);
  for (const auto& r : recs) EXPECT_TRUE(r.in_trace);
  // Line 21 ends the 20-line trace and opens the next: all stay in a trace.
  std::vector<std::string_view> mixed(20, "at f (/a.js:1:2)");
  mixed.push_back("    at g (x)");  // continues a JS trace but cannot open one
  const auto m = classify(mixed);
  EXPECT_FALSE(m.back().in_trace);
}

TEST(LogTraceState, FrameKinds) {
  EXPECT_EQ(trace_flags({"error[E0308]: mismatched types", " --> src/main.rs:3:5", "", "  --> src/x.rs:1:1", "  |"}),
            (std::vector<bool>{false, true, true, true, false}));
  EXPECT_EQ(trace_flags({"#0", "0:  0x1", "1: 0xff", "  2 frame", "x"}),
            (std::vector<bool>{false, true, true, true, false}));
  EXPECT_EQ(trace_flags({"at A.b(A.java:1)", "  at C.d(C.java:2)", "Caused by: x"}),
            (std::vector<bool>{true, true, false}));
}

// Stretches read at once must give the records of one reading, wherever their
// edges fall: inside traces of every kind, inside a trace longer than the
// limit, and across stretches shorter than a trace.
TEST(LogTraceState, StretchesAgreeWithOneReading) {
  const std::vector<std::string_view> pieces = {
      "Traceback (most recent call last):", "  File \"/app/w.py\", line 4, in run", "ValueError: bad",
      "during x", "at f (/a.js:1:2)", "    at g (x)", "\tat com.example.Foo.run(Foo.java:42)", " --> src/main.rs:3:5",
      "  |", "0:  0x1", "  2 frame", "", "plain text", "WARN low disk", "Tests: 3 passed", "=== summary"};
  std::mt19937 gen(5);
  std::vector<std::string_view> lines;
  for (int n = 0; n < 3000; ++n) {
    // Runs of one piece make traces that reach the line limit.
    const std::string_view piece = pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(gen)];
    const int run = std::uniform_int_distribution<int>(0, 9)(gen) == 0 ? 30 : 1;
    for (int k = 0; k < run; ++k) lines.push_back(piece);
  }
  const std::vector<LogLine> one = classify(lines);
  // The helpers may also be sent away before any line is read, or part way.
  enum class Leave { Never, AtStart, AfterSome };
  for (const Leave leave : {Leave::Never, Leave::AtStart, Leave::AfterSome}) {
    for (const std::size_t stretches : {1u, 2u, 3u, 7u, 64u, 1000u, 5000u}) {
      std::vector<LogLine> got(lines.size());
      std::vector<int> seen(lines.size(), 0);
      std::mutex lock;
      std::atomic<bool> helpers_leave{leave == Leave::AtStart};
      std::size_t taken = 0;
      classify_log_lines_in_stretches(
          lines, default_log_config(), stretches,
          [&](const LogLine& record) {
            const std::lock_guard<std::mutex> hold(lock);
            got[static_cast<std::size_t>(record.index)] = record;
            ++seen[static_cast<std::size_t>(record.index)];
            if (leave == Leave::AfterSome && ++taken == lines.size() / 5) helpers_leave.store(true);
          },
          &helpers_leave);
      const auto where = testing::Message() << stretches << " stretches, leave " << static_cast<int>(leave);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_GE(seen[i], 1) << where << ", line " << i << " never read";
        ASSERT_EQ(got[i].index, i) << where;
        ASSERT_EQ(got[i].in_trace, one[i].in_trace) << where << ", line " << i;
        ASSERT_EQ(got[i].level, one[i].level) << where << ", line " << i;
        ASSERT_EQ(got[i].is_summary, one[i].is_summary) << where << ", line " << i;
        ASSERT_EQ(got[i].text.data(), one[i].text.data()) << where << ", line " << i;
      }
    }
  }
}

TEST(LogLineScore, ThirtyTwoBitSums) {
  EXPECT_EQ(log_line_score(LogLevel::Error, true, true), 1.0f);  // 1.7 capped
  EXPECT_EQ(log_line_score(LogLevel::Warn, false, false), 0.5f);
  EXPECT_EQ(log_line_score(LogLevel::Warn, true, false), 0.3f + 0.5f);
  EXPECT_EQ(log_line_score(LogLevel::None, true, true), (0.3f + 0.1f) + 0.4f);
  EXPECT_EQ(log_line_score(LogLevel::Info, false, true), 0.1f + 0.4f);
  EXPECT_EQ(log_line_score(LogLevel::Debug, false, false), 0.05f);
  EXPECT_EQ(log_line_score(LogLevel::Trace, false, false), 0.02f);
  EXPECT_LT(log_line_score(LogLevel::Debug, false, false), log_line_score(LogLevel::None, false, false));
}

TEST(LogClassify, RecordsCarryTextIndexAndFlags) {
  const std::vector<std::string_view> lines = {"ok\r", "=== 1 failed ===", "Traceback (most recent call last):"};
  const auto recs = classify(lines);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].text, "ok\r");
  EXPECT_EQ(recs[1].index, 1u);
  EXPECT_EQ(recs[1].level, LogLevel::Fail);
  EXPECT_TRUE(recs[1].is_summary);
  EXPECT_EQ(recs[1].score, 1.0f);
  EXPECT_TRUE(recs[2].in_trace);
  EXPECT_EQ(recs[2].score, 0.3f + 0.1f);
}

}  // namespace
