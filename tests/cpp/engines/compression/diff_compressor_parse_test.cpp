/*
 * Checks how parse_diff splits a list of line views into a ParsedDiff, and how hunk_counts reads
 * the line counts a hunk header promises. A ParsedDiff holds preamble lines and one record per
 * file: header, extended lines, old-file and new-file lines, mode and binary flags, hunks and
 * trailer text. Most tests parse a short literal list and compare fields against the input views.
 * Parameterised suites fix how a single line is classed. The last test checks that a DiffReader
 * fed one piece at a time, with each hunk cut by cut_lines, gives the eager result.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engines/compression/diff_compressor.hpp"
#include "text/lines.hpp"
#include "text/regex.hpp"

namespace {

using nolvex::compression::parse_diff;
using nolvex::compression::ParsedDiff;

// Lets a test pass a braced list of literals, which becomes the vector of views parse_diff takes;
// the literals outlive the returned views.
ParsedDiff parse(const std::vector<std::string_view>& lines) { return parse_diff(lines); }

using Lines = std::vector<std::string_view>;

// The two lines before the first file header are preamble. Each of the four diff --git headers
// opens a file, whether it brings hunks, only old and new lines, only a mode line or a binary
// notice.
TEST(DiffParse, ReadsPreambleFilesAndHunks) {
  const Lines lines = {
      "From 1a2b Mon Sep 17 00:00:00 2001",
      "Subject: [PATCH] tidy",
      "diff --git a/x.txt b/y.txt",
      "similarity index 90%",
      "rename from x.txt",
      "rename to y.txt",
      "index 83db48f..bf269f4 100644",
      "--- a/x.txt",
      "+++ b/y.txt",
      "@@ -1,3 +1,3 @@ intro",
      " keep",
      "-old",
      "+new",
      "@@ -10 +10 @@",
      "\\ No newline at end of file",
      "diff --git a/new.sh b/new.sh",
      "new file mode 100755",
      "--- /dev/null",
      "+++ b/new.sh",
      "diff --git a/gone b/gone",
      "deleted file mode 100644",
      "diff --git a/img.png b/img.png",
      "Binary files a/img.png and b/img.png differ",
  };
  const ParsedDiff d = parse(lines);
  ASSERT_EQ(d.preamble, (Lines{lines[0], lines[1]}));
  ASSERT_EQ(d.files.size(), 4u);

  const auto& f = d.files[0];
  EXPECT_EQ(f.header, "diff --git a/x.txt b/y.txt");
  // similarity and rename lines are kept as extended lines, while the index line after them is not
  // among them.
  EXPECT_EQ(f.extended_lines, (Lines{lines[3], lines[4], lines[5]}));
  EXPECT_EQ(f.minus_line, "--- a/x.txt");
  EXPECT_EQ(f.plus_line, "+++ b/y.txt");
  ASSERT_EQ(f.hunks.size(), 2u);
  // The whole header line is kept, including the section text after the closing @@.
  EXPECT_EQ(f.hunks[0].header, "@@ -1,3 +1,3 @@ intro");
  EXPECT_EQ(f.hunks[0].lines, (Lines{" keep", "-old", "+new"}));
  // One line of each kind: " keep" is context, "-old" a deletion, "+new" an addition.
  EXPECT_EQ(f.hunks[0].additions, 1u);
  EXPECT_EQ(f.hunks[0].deletions, 1u);
  EXPECT_EQ(f.hunks[0].context, 1u);
  // The one-line header promises one line per side, and the backslash note joins its body while
  // counting as none of the three kinds.
  EXPECT_EQ(f.hunks[1].lines, (Lines{"\\ No newline at end of file"}));
  EXPECT_EQ(f.hunks[1].additions + f.hunks[1].deletions + f.hunks[1].context, 0u);

  // A new file with no hunk still records its mode line and its /dev/null old-file line.
  EXPECT_TRUE(d.files[1].is_new);
  EXPECT_EQ(d.files[1].new_mode_line, "new file mode 100755");
  EXPECT_EQ(d.files[1].minus_line, "--- /dev/null");
  EXPECT_TRUE(d.files[1].hunks.empty());
  EXPECT_TRUE(d.files[2].is_deleted);
  EXPECT_TRUE(d.files[3].is_binary);
  EXPECT_EQ(d.files[3].binary_line, "Binary files a/img.png and b/img.png differ");
}

// Combined headers carry one more "@" per parent, and their body lines are still classed by the
// first column alone.
TEST(DiffParse, CombinedHeadersAndFirstColumnCounting) {
  const ParsedDiff d = parse({
      "diff --cc package-lock.json",
      "index 1..2,3..4",
      "--- a/package-lock.json",
      "+++ b/package-lock.json",
      "@@@ -1,5 -1,5 +1,6 @@@",
      "  both",
      " +from second parent",  // first column decides: context
      "+ from first parent",
      "++in neither parent",  // "++" is neither "+" alone nor "+++": still an addition
      "- removed",
      "diff --combined other.txt",
      "@@@@ -1 -1 -1 +1 @@@@",
      "+x",
  });
  ASSERT_EQ(d.files.size(), 2u);
  const auto& h = d.files[0].hunks.at(0);
  EXPECT_EQ(h.lines.size(), 5u);
  // "  both" and " +from second parent" are context, the two lines starting with "+" are additions
  // and "- removed" is the deletion.
  EXPECT_EQ(h.context, 2u);
  EXPECT_EQ(h.additions, 2u);
  EXPECT_EQ(h.deletions, 1u);
  // diff --combined opens a file without any --- or +++ line, and four "@" with three "-" ranges
  // make a hunk.
  ASSERT_EQ(d.files[1].hunks.size(), 1u);
  EXPECT_EQ(d.files[1].hunks[0].additions, 1u);
}

// How a line after a one-line hunk header is read: as a body line, counted
// by its first column, or as text that ends the hunk. A header whose counts
// are not ASCII numbers has no known end, and then "+++" and "---" lines
// count nowhere.
constexpr std::string_view kCounted = "@@ -1 +1 @@";
// Shaped like kCounted, but the digits are not ASCII, so every line after it joins the body and is
// counted as nothing.
constexpr std::string_view kUncounted = "@@ -\u0661 +\u0661 @@";
// One case: the hunk header, the single line after it, whether that line lands in the body or else
// in the file's trailer, and the expected tallies.
struct CountCase {
  std::string_view header, line;
  bool body;
  int additions, deletions, context;
};
class DiffBodyCount : public ::testing::TestWithParam<CountCase> {};
TEST_P(DiffBodyCount, CountsByPrefix) {
  const auto& c = GetParam();
  // File header, case header, case line: under kCounted the hunk owes exactly one old and one new
  // line.
  const ParsedDiff d = parse({"diff --git a/f b/f", c.header, c.line});
  const auto& f = d.files.at(0);
  const auto& h = f.hunks.at(0);
  // A line lands in exactly one of the hunk body and the trailer, never both.
  ASSERT_EQ(h.lines, c.body ? Lines{c.line} : Lines{});
  EXPECT_EQ(f.trailer, c.body ? Lines{} : Lines{c.line});
  EXPECT_EQ(h.additions, static_cast<std::uint64_t>(c.additions));
  EXPECT_EQ(h.deletions, static_cast<std::uint64_t>(c.deletions));
  EXPECT_EQ(h.context, static_cast<std::uint64_t>(c.context));
}
// Under kCounted a line starting with "+", "-", " " or "\\", or an empty line, is body. "+++ ..."
// and "--- ..." count as an addition and a deletion because the hunk still owes lines. An empty
// line counts as context. A tab, plain text or a five-"@" header ends the hunk.
INSTANTIATE_TEST_SUITE_P(
    Lines, DiffBodyCount,
    ::testing::Values(CountCase{kCounted, "+added", true, 1, 0, 0}, CountCase{kCounted, "+", true, 1, 0, 0},
                      CountCase{kCounted, "+++ b/not a header", true, 1, 0, 0},
                      CountCase{kCounted, "-removed", true, 0, 1, 0}, CountCase{kCounted, "-- ", true, 0, 1, 0},
                      CountCase{kCounted, "--- a/legacy.sql", true, 0, 1, 0},
                      CountCase{kCounted, "---", true, 0, 1, 0}, CountCase{kCounted, "", true, 0, 0, 1},
                      CountCase{kCounted, " same", true, 0, 0, 1},
                      CountCase{kCounted, "\\ No newline at end of file", true, 0, 0, 0},
                      CountCase{kCounted, "\tsame", false, 0, 0, 0},
                      CountCase{kCounted, "ERROR: build failed", false, 0, 0, 0},
                      CountCase{kCounted, "@@@@@ -1 -1 -1 -1 +1 @@@@@", false, 0, 0, 0},
                      CountCase{kUncounted, "+++ not a header", true, 0, 0, 0},
                      CountCase{kUncounted, "---", true, 0, 0, 0}, CountCase{kUncounted, "\tsame", true, 0, 0, 0},
                      CountCase{kUncounted, "ERROR: build failed", true, 0, 0, 0}));

// The lines each header promises, and headers whose counts cannot be read.
struct RangeCase {
  std::string_view header;
  std::vector<std::uint64_t> sides;  // empty: no counts
};
class DiffHunkCounts : public ::testing::TestWithParam<RangeCase> {};
// parents + 1 sides are expected, one per "-" range and one for the "+" range, in header order.
TEST_P(DiffHunkCounts, ReadsEverySide) {
  const auto counts = nolvex::compression::hunk_counts(GetParam().header);
  if (GetParam().sides.empty()) {
    EXPECT_FALSE(counts) << GetParam().header;
    return;
  }
  ASSERT_TRUE(counts) << GetParam().header;
  ASSERT_EQ(counts->parents + 1, GetParam().sides.size());
  for (std::size_t i = 0; i < GetParam().sides.size(); ++i) EXPECT_EQ(counts->sides[i], GetParam().sides[i]);
}
// A range without a comma counts one line, so "-10" gives 1. A count past 64 bits, a non-ASCII
// digit, or a closing "@" run shorter than the opening one gives no counts at all.
INSTANTIATE_TEST_SUITE_P(
    Headers, DiffHunkCounts,
    ::testing::Values(RangeCase{"@@ -1,3 +1,4 @@ def f():", {3, 4}}, RangeCase{"@@ -10 +12 @@", {1, 1}},
                      RangeCase{"@@ -0,0 +1,60 @@", {0, 60}}, RangeCase{"@@@ -1,5 -1,5 +1,6 @@@", {5, 5, 6}},
                      RangeCase{"@@@@ -1 -2,3 -4,0 +5,6 @@@@", {1, 3, 0, 6}},
                      RangeCase{"@@ -1,99999999999999999999 +1 @@", {}},
                      RangeCase{"@@ -\u0661,2 +1,2 @@", {}}, RangeCase{"@@ -1,2 +1,2 @", {}}));

// A counted hunk takes exactly the lines its header promises, so a "--- a/..." line inside it is a
// removed line, and the first line left over after the counts are met ends the hunk.
TEST(DiffParse, HunksEndWhereTheirHeadersSay) {
  const Lines lines = {
      "2024-05-01T10:00:00Z ##[group]Run git diff --exit-code",
      "diff --git a/db/schema.sql b/db/schema.sql",
      "--- a/db/schema.sql",
      "+++ b/db/schema.sql",
      "@@ -1,3 +1,2 @@",
      " CREATE TABLE t (",
      "--- a/legacy column, dropped",
      "   id INT);",
      "\\ No newline at end of file",
      "@@@ -7 -7 +7,2 @@@",
      "++added in the merge",
      "  kept",
      "2024-05-01T10:00:01Z ERROR: formatting differs",
      "@@ -20 +20 @@",
      "2024-05-01T10:00:02Z FATAL: job failed",
      "diff --git a/b b/b",
      "@@ -1 +1 @@",
      "-x",
      "+y",
      "",
  };
  const ParsedDiff d = parse(lines);
  ASSERT_EQ(d.files.size(), 2u);
  const auto& f = d.files[0];
  EXPECT_EQ(f.minus_line, "--- a/db/schema.sql");
  ASSERT_EQ(f.hunks.size(), 2u);
  // " CREATE TABLE t (", the removed line and "   id INT);" meet the 3 old and 2 new lines, and
  // the backslash note that follows still joins the hunk.
  EXPECT_EQ(f.hunks[0].lines, (Lines{lines[5], lines[6], lines[7], lines[8]}));
  EXPECT_EQ(f.hunks[0].deletions, 1u);
  // The combined header owes 1, 1 and 2 lines. "++added in the merge" and "  kept" settle them, so
  // the timestamped line becomes text.
  EXPECT_EQ(f.hunks[1].lines, (Lines{lines[10], lines[11]}));
  EXPECT_EQ(f.hunks[1].additions, 1u);
  // Once text that is no diff follows a hunk, everything up to the next
  // file header is that text, a stray hunk header included.
  EXPECT_EQ(f.trailer, (Lines{lines[12], lines[13], lines[14]}));
  // The empty piece after a final newline stays with the last hunk.
  EXPECT_EQ(d.files[1].hunks.at(0).lines, (Lines{"-x", "+y", ""}));
  EXPECT_TRUE(d.files[1].trailer.empty());
}

TEST(DiffParse, HeaderWithoutPrefixesIsNoHeader) {
  // Before any recognised header the section is preamble; after a hunk it is
  // text that is not read as diff, kept whole.
  const ParsedDiff d = parse({
      "diff --git x y",
      "@@ -1 +1 @@",
      "diff --git a/f b/f",
      "@@ -1 +1 @@",
      "-zero",
      "+one",
      "diff --git f g",
      "@@ -5 +5 @@",
      "+two",
  });
  // "diff --git x y" lacks the a/ and b/ prefixes, and with no file open yet the hunk header after
  // it stays in the preamble too.
  EXPECT_EQ(d.preamble, (Lines{"diff --git x y", "@@ -1 +1 @@"}));
  ASSERT_EQ(d.files.size(), 1u);
  ASSERT_EQ(d.files[0].hunks.size(), 1u);
  EXPECT_EQ(d.files[0].hunks[0].lines, (Lines{"-zero", "+one"}));
  // After the counted hunk is complete, the unprefixed header neither opens a file nor starts a
  // hunk, and "+two" follows it into the trailer.
  EXPECT_EQ(d.files[0].trailer, (Lines{"diff --git f g", "@@ -5 +5 @@", "+two"}));
}

// Whether a line opens a file, as the first line of a two-line diff.
struct HeaderCase {
  std::string_view line;
  bool header;
};
class DiffFileHeader : public ::testing::TestWithParam<HeaderCase> {};
// The line is followed by a hunk header, so a recognised file header yields one file and any other
// line leaves everything in the preamble.
TEST_P(DiffFileHeader, OpensAFile) {
  const std::string_view line = GetParam().line;
  const ParsedDiff d = parse({line, "@@ -1 +1 @@"});
  EXPECT_EQ(d.files.size(), GetParam().header ? 1u : 0u) << line;
}
// diff --cc and diff --combined need a space and at least one more character, which may be a
// space, "\r" or non-ASCII but not a newline. diff --git needs a non-empty name after both a/ and
// b/, and every header must start in the first column.
INSTANTIATE_TEST_SUITE_P(
    Lines, DiffFileHeader,
    ::testing::Values(HeaderCase{"diff --cc f", true}, HeaderCase{"diff --cc ", false},
                      HeaderCase{"diff --cc", false}, HeaderCase{"diff --cc  ", true},
                      HeaderCase{"diff --cc \r", true}, HeaderCase{"diff --cc \u00e9", true},
                      HeaderCase{"diff --cc a\nb", false}, HeaderCase{"diff --combined x", true},
                      HeaderCase{"diff --combined ", false}, HeaderCase{"diff --combinedx", false},
                      HeaderCase{" diff --cc f", false}, HeaderCase{"diff --git a/f b/g", true},
                      HeaderCase{"diff --git a/ b/g", false}, HeaderCase{"diff --git a/f b/", false}));

// The reader tells file headers, old-file and new-file lines and hunk
// headers without running their patterns on every line: it must agree with
// them on any line, counts beyond 64 bits, digits that are not ASCII, a
// "\r" or a "\n" inside included.
TEST(DiffParse, LineKindsAgreeWithThePatterns) {
  using nolvex::text::Regex;
  static const Regex git("^diff --git a/(.+) b/(.+)$");
  static const Regex minus("^--- (a/(.+)|/dev/null)$");
  static const Regex plus("^\\+\\+\\+ (b/(.+)|/dev/null)$");
  static const Regex hunk(
      "^(?:@@ -\\d+(?:,\\d+)? \\+\\d+(?:,\\d+)? @@"
      "|@@@ -\\d+(?:,\\d+)? -\\d+(?:,\\d+)? \\+\\d+(?:,\\d+)? @@@"
      "|@@@@ -\\d+(?:,\\d+)? -\\d+(?:,\\d+)? -\\d+(?:,\\d+)? \\+\\d+(?:,\\d+)? @@@@)(.*)$");
  // The test asserts only that parser and pattern agree, so the candidates sit near each boundary:
  // empty names, a trailing "\r", an inner "\n", a missing or doubled space, and an extra " b/".
  for (const std::string_view line :
       {"diff --git a/f b/g", "diff --git a/ b/g", "diff --git a/f b/", "diff --git a/ b/ b/y", "diff --git a/f b/g\r",
        "diff --git a/\u00e9 b/\u00e9", "diff --git a/f b/g\nh", "diff --git a/f\n b/g", "diff --git a/fb/g",
        "diff --git a/f  b/g", "diff --git a/f b/g b/h"}) {
    // One file parsed means the parser took the line as a file header.
    EXPECT_EQ(parse({line, "@@ -1 +1 @@"}).files.size(), git.is_match(line) ? 1u : 0u) << line;
  }
  for (const std::string_view line :
       {"--- a/x", "--- a/", "--- a/x\ny", "--- /dev/null", "--- /dev/null\r", "--- /dev/nul", "--- b/x", "--- a/\r",
        "+++ b/x", "+++ b/", "+++ a/x", "+++ b/x\r", "+++ /dev/null", "+++ /dev/null ", "+++ b/x\n"}) {
    // The fixed header opens the file, so the candidate is the only line that could become
    // minus_line or plus_line.
    const ParsedDiff d = parse({"diff --git a/x b/x", line});
    const auto& f = d.files.at(0);
    EXPECT_EQ(f.minus_line == line, minus.is_match(line)) << line;
    EXPECT_EQ(f.plus_line == line, plus.is_match(line)) << line;
  }
  for (const std::string_view line :
       {"@@ -1 +1 @@", "@@ -1 +1 @@x", "@@ -1,2 +3,4 @@ f()", "@@ -1 +1 @", "@@ -1 +1 @@\r", "@@ -1 +1 @@\n",
        "@@ -1 +1 @@ a\nb", "@@ -99999999999999999999 +1 @@", "@@ -1 +1,99999999999999999999 @@",
        "@@ -\u0661 +\u0661 @@", "@@ -1, +1 @@", "@@ -1 +1 @@@", "@@@ -1 -1 +1 @@@", "@@@ -1 +1 @@@",
        "@@@ -1 -1 +1 @@", "@@@@ -1 -2 -3 +4 @@@@ x", "@@ -1 +1 @@ \u00e9", "@@  -1 +1 @@", "@@ -1 + 1 @@"}) {
    // The candidate is the last line, so a hunk record exists only if it was read as a hunk
    // header. The pattern allows two, three or four "@" with one "-" range per parent and any text
    // after the closing run.
    const ParsedDiff d = parse({"diff --git a/x b/x", line});
    EXPECT_EQ(d.files.at(0).hunks.size(), hunk.is_match(line) ? 1u : 0u) << line;
  }
}

TEST(DiffParse, UnrecognisedLinesOutsideHunksAreDropped) {
  const ParsedDiff d = parse({
      "diff --git a/f b/f",
      "old mode 100644",
      "new mode 100755",
      "index 1..2",
      "--- /dev/null\r",  // "$" must follow the name itself
      "Binary files a/f and b/f differ\r",
      "@@@@@ -1 -1 -1 -1 +1 @@@@@",
      "@@ -1 +1 @@",
  });
  // Between the file header and the first hunk, the mode and index lines, the "\r"-ended /dev/null
  // and binary lines and the five-"@" header set nothing. Only the final "@@ -1 +1 @@" makes a
  // hunk, and its body is empty because nothing follows it.
  const auto& f = d.files.at(0);
  EXPECT_TRUE(f.minus_line.empty());
  EXPECT_FALSE(f.is_binary);
  ASSERT_EQ(f.hunks.size(), 1u);
  EXPECT_TRUE(f.hunks[0].lines.empty());
}

// Inside a hunk whose header gave its counts, "--- a/..." and "+++ b/..."
// are a removed and an added line; without readable counts they replace the
// file's own old-file and new-file lines.
TEST(DiffParse, FileLinesInsideAHunk) {
  for (const std::string_view header : {"@@ -1 +1,2 @@", "@@ -\u0661 +\u0661 @@"}) {
    const bool counted = header == "@@ -1 +1,2 @@";
    // "@@ -1 +1,2 @@" owes one old and two new lines: "--- a/comment" is the old one, while "+++
    // b/comment" and "+kept" are the new ones, hence 1 deletion and 2 additions.
    const ParsedDiff d = parse({"diff --git a/q.sql b/q.sql", "--- a/q.sql", "+++ b/q.sql", header,
                                "--- a/comment", "+++ b/comment", "+kept"});
    const auto& f = d.files.at(0);
    EXPECT_EQ(f.minus_line, counted ? "--- a/q.sql" : "--- a/comment");
    EXPECT_EQ(f.plus_line, counted ? "+++ b/q.sql" : "+++ b/comment");
    // Without counts, the two file lines leave the body and overwrite the file's own old-file and
    // new-file lines, so only "+kept" remains.
    EXPECT_EQ(f.hunks.at(0).lines, counted ? (Lines{"--- a/comment", "+++ b/comment", "+kept"}) : (Lines{"+kept"}));
    EXPECT_EQ(f.hunks[0].additions, counted ? 2u : 1u);
    EXPECT_EQ(f.hunks[0].deletions, counted ? 1u : 0u);
  }
}

// With no readable counts, the rename line goes to extended_lines and the mode and binary lines
// set their flags, yet all three also stay in the body. That makes four body lines, of which only
// "+x" is counted.
TEST(DiffParse, ModeLinesInsideAnUncountedHunkAreRecordedAndKept) {
  const ParsedDiff d = parse({
      "diff --git a/f b/f",
      "@@ -\u0661 +\u0661 @@",
      "+x",
      "rename from f",
      "new file mode 100644",
      "Binary files a/f and b/f differ",
  });
  const auto& f = d.files.at(0);
  EXPECT_TRUE(f.is_new);
  EXPECT_TRUE(f.is_binary);
  EXPECT_EQ(f.extended_lines, (Lines{"rename from f"}));
  EXPECT_EQ(f.hunks.at(0).lines.size(), 4u);
  EXPECT_EQ(f.hunks[0].additions, 1u);
  EXPECT_EQ(f.hunks[0].context, 0u);
}

// The counted hunk is complete after "-w" and "+x", so the rename, mode and binary lines are
// trailer text and set no field.
TEST(DiffParse, ModeLinesAfterAHunkAreText) {
  const Lines lines = {"diff --git a/f b/f", "@@ -1 +1 @@", "-w", "+x", "rename from f",
                       "new file mode 100644", "Binary files a/f and b/f differ"};
  const ParsedDiff d = parse(lines);
  const auto& f = d.files.at(0);
  EXPECT_FALSE(f.is_new);
  EXPECT_FALSE(f.is_binary);
  EXPECT_TRUE(f.extended_lines.empty());
  EXPECT_EQ(f.hunks.at(0).lines, (Lines{"-w", "+x"}));
  EXPECT_EQ(f.trailer, (Lines{lines[4], lines[5], lines[6]}));
}

// Old-file, new-file and hunk lines before any diff --git header all stay in the preamble.
TEST(DiffParse, NoFileHeaderMeansNoFiles) {
  const ParsedDiff d = parse({"--- a/f", "+++ b/f", "@@ -1 +1 @@", "-a", "+b"});
  EXPECT_TRUE(d.files.empty());
  EXPECT_EQ(d.preamble.size(), 5u);
}

// Very long lines and headers with many ranges must get a definite answer
// from the patterns, never a silent miss from a matcher limit.
TEST(DiffParse, HugeLinesAreStillRecognised) {
  // 10 << 20 bytes, that is 10 MiB, for each name in the lines below.
  const std::string big(10u << 20, 'x');
  const std::string git = "diff --git a/" + big + " b/" + big;
  // Lacking " b/", this line opens no second file.
  const std::string no_b = "diff --git a/" + big;
  const std::string hunk = "@@ -1 +1 @@ " + big;
  const std::string binary = "Binary files a/" + big + " and b/" + big + " differ";
  std::string ranges = "@@@";
  for (int i = 0; i < 5000; ++i) ranges += " -1,2";
  ranges += " +1,2 @@@";
  // Lacking " and b/... differ", this is no binary notice.
  const std::string not_binary = "Binary files a/" + big;
  const ParsedDiff d = parse({git, binary, no_b, hunk, "+a", ranges, not_binary});
  ASSERT_EQ(d.files.size(), 1u);
  const auto& f = d.files[0];
  EXPECT_EQ(f.header.size(), git.size());
  EXPECT_TRUE(f.is_binary);
  ASSERT_EQ(f.hunks.size(), 1u);
  // "+a" is the only body line, because the next line starts with "@", which is no body prefix.
  EXPECT_EQ(f.hunks[0].lines, (Lines{"+a"}));
  EXPECT_EQ(f.hunks[0].additions, 1u);
  // The many-range line is no hunk header, so it ends the hunk as text.
  EXPECT_EQ(f.trailer, (Lines{ranges, not_binary}));
}


TEST(DiffParse, LinesKeptUncutUntilAskedAreTheSameLines) {
  // Counted hunks (with a note that a line had no newline), a hunk whose
  // counts cannot be read, and the empty piece after a final newline.
  const std::string text =
      "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1,2 +1,2 @@\n keep\n-old\n+new\n\\ No newline at end of file\n"
      "@@ -9,x +9 @@\n+odd\n--- inside\n more\n"
      "diff --git a/b b/b\n--- a/b\n+++ b/b\n@@ -1 +1,2 @@\n one\n+two\n";
  std::vector<std::string_view> lines;
  // The eager path collects every piece as a view into text and parses them all at once; the
  // last-piece flag is ignored here.
  nolvex::text::for_each_line(text, [&](std::string_view line, bool) { lines.push_back(line); });
  const ParsedDiff eager = parse(lines);

  nolvex::compression::DiffReader reader(true);
  // The streaming reader gets the same pieces together with the last-piece flag. finish is called
  // on an rvalue, so the reader is consumed.
  nolvex::text::for_each_line(text, [&](std::string_view line, bool last) { reader.feed(line, last); });
  ParsedDiff lazy = std::move(reader).finish();
  ASSERT_EQ(lazy.files.size(), eager.files.size());
  for (std::size_t f = 0; f < lazy.files.size(); ++f) {
    ASSERT_EQ(lazy.files[f].hunks.size(), eager.files[f].hunks.size());
    for (std::size_t h = 0; h < lazy.files[f].hunks.size(); ++h) {
      nolvex::compression::DiffHunk& hunk = lazy.files[f].hunks[h];
      // The lazy hunk's lines are compared only after cut_lines has run on that hunk.
      nolvex::compression::cut_lines(hunk);
      EXPECT_EQ(hunk.lines, eager.files[f].hunks[h].lines) << f << " " << h;
      EXPECT_EQ(hunk.additions, eager.files[f].hunks[h].additions);
      EXPECT_EQ(hunk.context, eager.files[f].hunks[h].context);
    }
  }
}

}  // namespace
