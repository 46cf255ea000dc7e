/*
 * Tests the log compressor through its public functions. `compress_log` turns a whole log text
 * into the lines it keeps, followed by a marker that counts the omitted lines. `select_log_lines`
 * picks the kept subset from a scored bucket, and `log_line_score_order` is the ordering it ranks
 * by. `warning_key` normalises warning text, and `count_level` counts lines of one level. The
 * helpers `join`, `fmt` and `heartbeat` build a vector of lines whose joined form is the input, so
 * each expected output is written as slices of that same vector.
 */
#include "engines/compression/log_compressor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace nolvex::compression;

std::string join(const std::vector<std::string>& lines, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  std::string out;
  to = std::min(to, lines.size());
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return out;
}

// Formats up to four ints into a 256-byte buffer, and snprintf truncates anything longer.
// Arguments the format does not name are passed but never read.
std::string fmt(const char* f, int a, int b = 0, int c = 0, int d = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, f, a, b, c, d);
  return buf;
}

std::vector<std::string> heartbeat(int n, const char* suffix = "") {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) lines.push_back(fmt("2024-05-01 10:00:%02d worker heartbeat ok", i % 60) + suffix);
  return lines;
}

// With 49 lines the text comes back unchanged, but 50 lines, counting the trailing empty one, are
// compressed. The second case keeps the error at 24 with three lines each side (21..27): 7 kept
// and 50 - 7 = 43 omitted.
TEST(CompressLog, ShortLogsComeBackUnchanged) {
  auto m = heartbeat(49);
  m[24] = "2024-05-01 10:00:24 ERROR worker crashed: exit code 137";
  EXPECT_EQ(compress_log(join(m)), join(m));
  // A final newline makes a 50th, empty line.
  EXPECT_EQ(compress_log(join(m) + "\n"), join(m, 21, 28) + "\n[43 lines omitted]");
}

TEST(CompressLog, CarriageReturnsStayOnKeptLines) {
  auto l = heartbeat(60, "\r");
  l[30] = "2024-05-01 10:00:30 ERROR worker crashed: exit code 137\r";
  EXPECT_EQ(compress_log(join(l)), join(l, 27, 34) + "\n[53 lines omitted]");
}

TEST(CompressLog, FailedIsAWholeLevelWord) {
  std::vector<std::string> t;
  for (int i = 0; i < 56; ++i) t.push_back(fmt("2024-05-01 10:00:%02d test_case_%02d ... ok", i, i));
  t[17] = "2024-05-01 10:00:17 test_case_17 ... FAILED";
  EXPECT_EQ(compress_log(join(t)), join(t, 14, 21) + "\n[49 lines omitted]");
}

// A traceback, deduplicated warnings, summaries and the cut to the sizer's count.
TEST(CompressLog, MixedLogIsCutByScore) {
  std::vector<std::string> l;
  for (int i = 0; i < 72; ++i) {
    l.push_back(fmt("2024-05-01 10:%02d:%02d INFO processed batch %d in %d ms", i / 60, i % 60, i, 40 + (i * 7) % 23));
  }
  l[10] = "2024-05-01 10:00:10 WARNING cache miss for key user:1234";
  l[12] = "2024-05-01 10:00:12 WARNING cache miss for key user:5678";
  l[14] = "2024-05-01 10:00:14 WARNING slow query took 1532ms on /var/lib/db/main/";
  l[40] = "2024-05-01 10:00:40 WARNING slow query took 2001ms on /var/lib/db/replica/";
  l[25] = "2024-05-01 10:00:25 ERROR batch 25 failed";
  const std::vector<std::string> trace = {"Traceback (most recent call last):",
                                          "  File \"/app/worker.py\", line 42, in run",
                                          "    result = handler(payload)",
                                          "  File \"/app/handlers.py\", line 17, in handler",
                                          "    return int(payload[\"count\"])",
                                          "ValueError: invalid literal for int() with base 10: 'abc'"};
  l.insert(l.begin() + 26, trace.begin(), trace.end());
  l.push_back("=== run finished: 77 ok, 1 failed ===");
  l.push_back("Total time: 81.2s");
  const std::string log = join(l) + "\n";  // 81 lines
  const std::vector<std::string> expected = {l[10], l[12], l[14], l[25], l[26], l[27], l[28], l[29], l[78], l[79],
                                             "[71 lines omitted: 1 WARN, 67 INFO]"};
  EXPECT_EQ(compress_log(log), join(expected));
}

TEST(CompressLog, NothingKeptLeavesTheMarker) {
  // No line carries a level word, so the marker only says how many went.
  EXPECT_EQ(compress_log(join(heartbeat(60))), "[60 lines omitted]");
  // Info lines still earn a marker, which is all that remains.
  auto info = heartbeat(60);
  // Replaces the 7 characters " worker" with " INFO worker", so each line gains the INFO level
  // word.
  for (auto& s : info) s.replace(s.find(" worker"), 7, " INFO worker");
  EXPECT_EQ(compress_log(join(info)), "[60 lines omitted: 60 INFO]");
}

TEST(CompressLog, MarkerCountsOnlyTheOmittedLines) {
  // The errors at 5, 6 and 7 share context, which makes one run 2..10 (nine lines). That leaves 60
  // - 9 = 51 omitted, and only the INFO line at 50 among them has a level.
  auto l = heartbeat(60);
  l[5] = "ERROR one";
  l[6] = "ERROR two";
  l[7] = "ERROR three";
  l[50] = "INFO four";
  // All errors kept with their context, so the marker counts none of them.
  EXPECT_EQ(compress_log(join(l)), join(l, 2, 11) + "\n[51 lines omitted: 1 INFO]");
}

TEST(CompressLog, ContextStopsAtTheEdges) {
  auto l = heartbeat(60);
  l[2] = "ERROR early";
  l[59] = "ERROR late";
  EXPECT_EQ(compress_log(join(l)), join(l, 0, 6) + "\n" + join(l, 56, 60) + "\n[50 lines omitted]");
}

TEST(CompressLog, HugeContextReachesBothEnds) {
  auto l = heartbeat(60);
  l[30] = "ERROR in the middle";
  LogCompressorConfig config = default_log_config();
  // A context of UINT64_MAX has to be added to and subtracted from line indices without wrapping
  // past either end of the log.
  config.context_lines = UINT64_MAX;
  config.max_keep = 1000;
  config.min_lines = 0;
  const std::string out = compress_log(join(l), config);
  // Every line comes in as context; the cut keeps the error and the earliest.
  EXPECT_EQ(out.substr(0, out.rfind('\n')), join(l, 0, 9) + "\n" + l[30]);
  EXPECT_EQ(out.substr(out.rfind('\n') + 1), "[50 lines omitted]");
}

TEST(CompressLog, OnlyTheFirstTraceLinesOfTheFirstGroups) {
  // Every one of the 200 lines is "step N done" unless overwritten below, so none carries a level
  // word.
  std::vector<std::string> l;
  for (int i = 0; i < 200; ++i) l.push_back(fmt("step %d done", i));
  // One 30-line group (several traces back to back), then three short groups.
  for (int i = 10; i < 40; ++i) l[static_cast<std::size_t>(i)] = fmt("    at f%d (/a.js:%d:1)", i, i);
  for (int g : {60, 100, 150}) l[static_cast<std::size_t>(g)] = fmt("    at g%d (/b.js:%d:2)", g, g);
  l[151] = "    at h (/c.js:1:1) ERROR";
  LogCompressorConfig config = default_log_config();
  config.max_trace_lines = 4;
  config.context_lines = 0;
  // The fourth group adds nothing as a trace; its error line is kept by level.
  EXPECT_EQ(compress_log(join(l), config),
            join({l[10], l[11], l[12], l[13], l[60], l[100], l[151], "[193 lines omitted]"}));
}

TEST(SelectLogLines, FirstLastThenBestScores) {
  std::vector<LogLine> bucket;
  // Twelve error lines at indices 0, 2, ..., 22, all scored 1.0. With limit 10, the first (0) and
  // the last (22) are taken, and then the eight lowest indices 2..16.
  for (std::uint64_t i = 0; i < 12; ++i) bucket.push_back({"e", i * 2, 1.0f, false, false, LogLevel::Error});
  auto picked = select_log_lines(bucket, 10, default_log_config());
  std::vector<std::uint64_t> idx;
  for (const auto& l : picked) idx.push_back(l.index);
  std::ranges::sort(idx);
  // Equal scores: the lowest indices fill up after the first and the last.
  EXPECT_EQ(idx, (std::vector<std::uint64_t>{0, 2, 4, 6, 8, 10, 12, 14, 16, 22}));

  bucket[5].score = 0.4f;
  bucket[9].score = 1.0f;
  // Every line except indices 10 and 18 drops to 0.2. With limit 4, after the ends come 18 (0.95)
  // and then 10 (0.9).
  for (auto& l : bucket) if (l.index != 10 && l.index != 18) l.score = 0.2f;
  bucket[5].score = 0.9f;   // index 10
  bucket[9].score = 0.95f;  // index 18
  picked = select_log_lines(bucket, 4, default_log_config());
  idx.clear();
  for (const auto& l : picked) idx.push_back(l.index);
  std::ranges::sort(idx);
  EXPECT_EQ(idx, (std::vector<std::uint64_t>{0, 10, 18, 22}));

  // First and last are taken even past the limit; without them only scores count.
  EXPECT_EQ(select_log_lines(bucket, 1, default_log_config()).size(), 2u);
  LogCompressorConfig plain = default_log_config();
  plain.keep_first_line = false;
  plain.keep_last_line = false;
  // Without the ends, limit 1 takes only the top score, index 18 at 0.95. The last check gives a
  // three-line bucket with limit 3, and all three lines come back.
  picked = select_log_lines(bucket, 1, plain);
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].index, 18u);
  EXPECT_EQ(select_log_lines(std::span<const LogLine>(bucket).first(3), 3, default_log_config()).size(), 3u);
}

TEST(SelectLogLines, SameLinesAsAFullStableSort) {
  // Few distinct scores, so ties decide most places.
  std::vector<LogLine> bucket;
  // A 32-bit linear congruential generator whose unsigned overflow wraps by definition. Bits 16
  // and up, taken mod 4, give scores of 0, 0.25, 0.5 or 0.75.
  std::uint32_t state = 12345;
  for (std::uint64_t i = 0; i < 300; ++i) {
    state = state * 1103515245u + 12345u;
    const float score = static_cast<float>((state >> 16) % 4) * 0.25f;
    bucket.push_back({"e", i * 3 + 1, score, false, false, LogLevel::Error});
  }
  for (const bool ends : {true, false}) {
    LogCompressorConfig config = default_log_config();
    config.keep_first_line = config.keep_last_line = ends;
    // The limits cover zero, values below and at the two ends, the whole bucket minus one, and
    // sizes at and above the bucket's 300.
    for (const std::uint64_t limit : {0u, 1u, 2u, 3u, 10u, 100u, 299u, 300u, 301u}) {
      std::vector<std::uint64_t> expected;
      std::vector<LogLine> rest(bucket.begin(), bucket.end());
      // This is the reference selection. Below the bucket size it takes the ends (when enabled)
      // and fills up to the limit from a stable sort of the rest. At or above the size it takes
      // every line.
      if (limit < bucket.size()) {
        if (ends) {
          expected = {bucket.front().index, bucket.back().index};
          rest = std::vector<LogLine>(bucket.begin() + 1, bucket.end() - 1);
        }
        std::ranges::stable_sort(rest, log_line_score_order);
        // When the ends already meet or exceed the limit (limit 0, 1 or 2), fill is 0 rather than
        // an underflowed size_t.
        const std::size_t fill = expected.size() >= limit ? 0 : limit - expected.size();
        for (std::size_t i = 0; i < std::min(fill, rest.size()); ++i) expected.push_back(rest[i].index);
      } else {
        for (const LogLine& l : bucket) expected.push_back(l.index);
      }
      std::vector<std::uint64_t> got;
      for (const LogLine& l : select_log_lines(bucket, limit, config)) got.push_back(l.index);
      // Both lists are sorted so that only the set of chosen indices is compared, not the order in
      // which select_log_lines returns them.
      std::ranges::sort(expected);
      std::ranges::sort(got);
      EXPECT_EQ(got, expected) << "limit " << limit << (ends ? " with ends" : "");
    }
  }
}

// A higher score sorts first, and equal scores sort by lower index. Comparing a line with itself
// yields false, as a strict weak ordering needs.
TEST(LogLineScoreOrder, ScoreThenIndex) {
  const LogLine a{"", 5, 0.5f, false, false, LogLevel::Warn};
  const LogLine b{"", 2, 0.5f, false, false, LogLevel::Warn};
  const LogLine c{"", 9, 1.0f, false, false, LogLevel::Error};
  EXPECT_TRUE(log_line_score_order(b, a));
  EXPECT_FALSE(log_line_score_order(a, b));
  EXPECT_TRUE(log_line_score_order(c, b));
  EXPECT_FALSE(log_line_score_order(a, a));
}

TEST(WarningKey, NormalisesOnlyAfterTheFirstSeparator) {
  struct Case {
    std::string_view text;
    std::string_view key;
  };
  // Text up to the first separator stays as it is; the cases show that both ':' and '=' end that
  // prefix. After it, digits become N, hex addresses become ADDR, and directory runs become
  // /PATH/. A line with no separator is returned whole, digits included.
  const Case cases[] = {
      {"warning: unused x at line 12", "warning: unused x at line N"},
      {"warn 12: at 0x7ffdA0 in /usr/lib/x/y.so", "warn 12: at ADDR in /PATH/y.so"},
      {"WARN cache=0x1f size 0x", "WARN cache=ADDR size Nx"},  // a bare 0x is no address
      {"WARN a=1:2", "WARN a=N:N"},
      {"WARN 123 no separator", "WARN 123 no separator"},
      {"x: /a/b/c/d", "x: /PATH/d"},
      {"x: 12/34/", "x: N/PATH/"},  // numbers are replaced before paths
      {"x: \xd9\xa3\xd9\xa4 digits", "x: N digits"},  // Unicode decimal digits
  };
  for (const auto& c : cases) EXPECT_EQ(warning_key(c.text), c.key) << c.text;
}

TEST(CompressLog, WarningsAreDedupedAndCapped) {
  std::vector<std::string> l;
  for (int i = 0; i < 60; ++i) l.push_back(fmt("line %d", i));
  // Warnings sit at 5, 12, ..., 54, one distinct kind each, and every other line is plain "line N"
  // text.
  for (int i = 0; i < 8; ++i) l[static_cast<std::size_t>(5 + 7 * i)] = fmt("WARNING kind%d: took %d ms", i, 100 + i);
  l[58] = "WARNING kind0: took 999 ms";  // same key as the first
  LogCompressorConfig config = default_log_config();
  config.context_lines = 0;
  // With no context, only the first five distinct warnings (5..33) stay. The omitted ones at 40,
  // 47 and 54, plus the duplicate at 58, make 4 WARN, and 60 - 5 = 55 lines are omitted.
  const std::string out = compress_log(join(l), config);
  // Five distinct warnings, the first five in line order; the four others
  // are what the marker counts.
  EXPECT_EQ(out, join({l[5], l[12], l[19], l[26], l[33], "[55 lines omitted: 4 WARN]"}));
}

TEST(CountLevel, CountsEveryLine) {
  // count_level goes by the level field alone; the Info line's 0.1 score plays no part.
  const std::vector<LogLine> lines = {{"", 0, 1.0f, false, false, LogLevel::Error},
                                      {"", 1, 0.1f, false, false, LogLevel::Info},
                                      {"", 2, 1.0f, false, false, LogLevel::Error}};
  EXPECT_EQ(count_level(lines, LogLevel::Error), 2u);
  EXPECT_EQ(count_level(lines, LogLevel::Warn), 0u);
}

}  // namespace
