/*
 * Checks the diff compressor's helpers and its full compress_diff pass. The helpers come first:
 * finding changed lines, choosing the lines trimming keeps, reading a hunk's new start, scoring
 * hunks, totalling changes and comparing mode lines. compress_diff tests join whole diffs with
 * "\n" and compare the split output line by line. They cover the minimum-size skip, dropped index
 * lines, context trimming, fixed mode lines, hunk and file caps, binary notices, trailing text,
 * and the summary and retrieval lines. The last tests match whole-text reading, with and without
 * progress callbacks, against the line-by-line parse.
 */
#include "engines/compression/diff_compressor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "hash/content_hash.hpp"
#include "text/regex.hpp"
#include "text/unicode.hpp"

namespace {

namespace nc = nolvex::compression;
using Lines = std::vector<std::string_view>;

// Puts "\n" between lines but not after the last, so a test that wants a final newline appends it
// itself.
std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// Splits at every "\n", so text ending in "\n" yields a final empty string, and empty text yields
// one empty string.
std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    out.emplace_back(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// A one-file diff: header, old and new lines, one hunk of `changes` changed
// lines followed by `context` unchanged ones.
std::vector<std::string> one_hunk_file(const std::string& name, int changes, int context, int start = 1) {
  // All changes are additions, so the old count is `context` and the new count is `changes +
  // context`. For example, changes 1 and context 47 give "@@ -1,47 +1,48 @@" and 4 + 48 = 52
  // lines.
  std::vector<std::string> d = {"diff --git a/" + name + " b/" + name, "--- a/" + name, "+++ b/" + name,
                                "@@ -" + std::to_string(start) + "," + std::to_string(context) + " +" +
                                    std::to_string(start) + "," + std::to_string(changes + context) + " @@"};
  for (int i = 0; i < changes; ++i) d.push_back("+line " + std::to_string(i));
  for (int i = 0; i < context; ++i) d.push_back(" same " + std::to_string(i));
  return d;
}

// Each call moves cursor past the hit it returns. " a" and the empty line are skipped, while
// "+++x" counts as changed.
TEST(DiffChangedLines, YieldsEveryPlusOrMinusLine) {
  const Lines lines = {" a", "+b", "", "-c", "+++x"};
  std::vector<std::size_t> got;
  std::size_t cursor = 0;
  while (auto i = nc::next_changed_line_index(lines, cursor)) got.push_back(*i);
  EXPECT_EQ(got, (std::vector<std::size_t>{1, 3, 4}));
  // Calling again after the end still gives no value.
  EXPECT_FALSE(nc::next_changed_line_index(lines, cursor).has_value());
}

// name labels the generated test, and kept lists the positions trimmed_positions must return, in
// ascending order.
struct TrimCase {
  const char* name;
  Lines lines;
  std::vector<std::size_t> kept;
};
class DiffTrim : public ::testing::TestWithParam<TrimCase> {};
TEST_P(DiffTrim, KeepsChangesTheirContextAndBackslashLines) {
  // A width of 2 keeps up to two context lines on each side of a changed line.
  EXPECT_EQ(nc::trimmed_positions(GetParam().lines, 2), GetParam().kept);
}
// In OverlappingWindows, the changes at 1 and 4 keep 0..3 and 2..6, which merge into 0..6. A
// backslash line stays wherever it sits once the hunk has a change, as in BackslashFarAway. With
// no change only the first two lines stay, so the trailing backslash goes in NoChangeKeepsTwo.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiffTrim,
    ::testing::Values(
        TrimCase{"ChangeFirst", {"+a", " 1", " 2", " 3", " 4"}, {0, 1, 2}},
        TrimCase{"ChangeLast", {" 1", " 2", " 3", " 4", "-a"}, {2, 3, 4}},
        TrimCase{"OverlappingWindows", {" 0", "+a", " 2", " 3", "-b", " 5", " 6", " 7", " 8"}, {0, 1, 2, 3, 4, 5, 6}},
        TrimCase{"BackslashFarAway", {"+a", " 1", " 2", " 3", " 4", "\\ No newline", " 6"}, {0, 1, 2, 5}},
        TrimCase{"BackslashBeforeChange", {"\\ x", " 1", " 2", " 3", "+a"}, {0, 2, 3, 4}},
        TrimCase{"BackslashRightAfterAWindow", {"+a", " 1", " 2", "\\ x", " 4", " 5", " 6", "-b"}, {0, 1, 2, 3, 5, 6, 7}},
        TrimCase{"WindowsThatTouch", {"+a", " 1", " 2", " 3", " 4", "-b", " 6", " 7", " 8"}, {0, 1, 2, 3, 4, 5, 6, 7}},
        TrimCase{"NoChangeKeepsTwo", {" 1", " 2", " 3", "\\ x"}, {0, 1}},
        TrimCase{"NoChangeSingleLine", {" 1"}, {0}},
        TrimCase{"Empty", {}, {}},
        TrimCase{"CombinedSecondColumnIsNoChange", {" +a", " -b", " 2", " 3", "++c"}, {2, 3, 4}},
        TrimCase{"TripleSignsAreChanges", {"+++", " 1", " 2", " 3"}, {0, 1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// The number after the first "+" is read, so "+5" wins over "+9" in the section text. No "+",
// non-ASCII digits or a value past UINT64_MAX give 0, while UINT64_MAX itself is read.
TEST(DiffHunkNewStart, ReadsTheFirstPlusNumber) {
  struct Case {
    std::string_view header;
    std::uint64_t start;
  };
  for (const Case& c : {Case{"@@ -1,2 +30,4 @@", 30}, Case{"@@@ -1,2 -3,4 +5,6 @@@ f(+9)", 5},
                        Case{"@@ -1 +0,0 @@", 0}, Case{"no plus sign", 0},
                        Case{"@@ -1 +\u0661\u0662 @@", 0},  // Arabic-Indic digits are not ASCII
                        Case{"@@ -1 +18446744073709551615 @@", UINT64_MAX},
                        Case{"@@ -1 +18446744073709551616 @@", 0}}) {
    EXPECT_EQ(nc::hunk_new_start(c.header), c.start) << c.header;
  }
}

TEST(DiffHunkScore, ChangesAndImportanceWords) {
  // Only lines and additions are set on the hunk.
  auto hunk = [](std::vector<std::string_view> lines, std::uint64_t changes) {
    nc::DiffHunk h;
    h.lines = std::move(lines);
    h.additions = changes;
    return h;
  };
  // 0.03 per changed line, so 2 changes give 0.06.
  EXPECT_DOUBLE_EQ(nc::score_hunk(hunk({"+a", "+b"}, 2)), 0.06);
  // The size part stops at 0.3: 25 changes would be 0.75 but score 0.3.
  EXPECT_DOUBLE_EQ(nc::score_hunk(hunk({"+a"}, 25)), 0.3);
  EXPECT_DOUBLE_EQ(nc::score_hunk(hunk({" x", "+// FIXME later"}, 1)), 0.03 + 0.3);
  // 10 changes reach the 0.3 cap. "Error" and "token" each match a word list, but the bonus of 0.3
  // is added once, for 0.6.
  EXPECT_DOUBLE_EQ(nc::score_hunk(hunk({"+raise Error", "+token"}, 10)), 0.6);  // one bonus only
  EXPECT_DOUBLE_EQ(nc::score_hunk(hunk({"+db_password = 1"}, 1)), 0.03);      // "_" is a word character
  // Words split across lines do not join: the lines are separated by "\n".
  EXPECT_DOUBLE_EQ(nc::score_hunk(hunk({"+err", "or"}, 1)), 0.03);
  // CRASH is a whole word, so the score is 0.03 + 0.3, with the accented words around it not
  // preventing the match.
  EXPECT_DOUBLE_EQ(nc::score_hunk(hunk({"+Ça a ÉCHOUÉ: CRASH"}, 1)), 0.33);
}

// The score's importance test must agree with the patterns themselves on any
// text, however it finds its candidates.
TEST(DiffHunkScore, ImportanceAgreesWithThePatterns) {
  // The reference lowers the body with to_lower and tries three case-insensitive word lists
  // bounded by \b. Any match means the score must be above zero.
  static const nolvex::text::Regex patterns[] = {
      nolvex::text::Regex("(?i)\\b(error|exception|fail(?:ed|ure)?|fatal|critical|crash|panic)\\b"),
      nolvex::text::Regex("(?i)\\b(important|note|todo|fixme|hack|xxx|bug|fix)\\b"),
      nolvex::text::Regex("(?i)\\b(security|auth|password|secret|token)\\b"),
  };
  // Digits, "_" and letters next to a word join it into a longer word ("+ERROR2", "+error_code",
  // "+denote"), while "-", ".", "/", "!", ":" and whitespace leave the word standing alone.
  const std::vector<std::string> bodies = {
      "+error", "+ERROR2", "+error_code", "+errors", "+my-error-", "+x.Fix.", "+fixmE", "+fixes",
      "+FAILED", "+failing", "+Failure:", "+failures", "+xxx", "+xxxx", "+_token", "+token_",
      "+Auth0", "+oauth", "+ auth ", "+a\n+uth", "+note\t", "+denote", "+NOTE", "+hack9", "+bug/",
      "+debug", "+Panic!", "+critical-path", "+passwords", "+secret", "-important", "+impo rtant",
      // Non-ASCII: neighbours that are word characters, and characters that
      // fold or lower onto ASCII letters.
      "+\u00e9error", "+error\u00e9", "+\u00e9 error", "+ERROR\u0301", "+TO\u212AEN", "+\u017fecret",
      "+\u0130mportant", "+\u00c7a a \u00c9CHOU\u00c9: CRASH", "+na\u00efve note", "+\u00e9t\u00e9",
      // Runs too short to be a word, at the very end of the text.
      "+f", "+fi", "+FIX", "+e\u00e9"};
  // No change counts are set, so a score above zero can only mean an importance word was found.
  auto check = [&](const std::string& body) {
    const std::string lowered = nolvex::text::to_lower(body);
    bool expected = false;
    for (const auto& re : patterns) expected = expected || re.is_match(lowered);
    nc::DiffHunk h;
    h.lines = {body};
    EXPECT_EQ(nc::score_hunk(h) > 0.0, expected) << body;
  };
  for (const std::string& body : bodies) check(body);
  // The scan takes the text in blocks: each body after runs of blanks and of
  // word characters that put it on every side of a block's end, and words
  // held in runs longer than a block.
  for (const std::string& body : bodies) {
    // k from 0 to 132 shifts each body across every offset in that range. The "a" run before it
    // and the "_" run after it are word runs set apart by spaces.
    for (std::size_t k = 0; k <= 132; ++k) {
      check(std::string(k, ' ') + body);
      check(std::string(k, 'a') + " " + body + " " + std::string(k, '_'));
    }
  }
  // In the first call the z-run glues onto "error", so it is no word. The later calls separate it
  // with a space, or with a non-ASCII character before the space.
  for (std::size_t k : {60u, 63u, 64u, 65u, 127u, 128u, 200u}) {
    check("+" + std::string(k, 'z') + "error");
    check("+" + std::string(k, 'z') + " error");
    check("+" + std::string(k, 'z') + "\u00e9 error");
    check("+" + std::string(k, 'z') + " error " + std::string(k, 'y') + "\u00e9");
  }
}

TEST(DiffOrders, FileAndHunkOrders) {
  // big holds 3 additions and 2 deletions, 5 in all, the same total as small's 5. After small
  // drops to 4, big ranks higher.
  nc::DiffFile big, small;
  big.hunks.resize(2);
  big.hunks[0].additions = 3;
  big.hunks[1].deletions = 2;
  small.hunks.resize(1);
  small.hunks[0].additions = 5;
  EXPECT_EQ(nc::hunk_additions_total(big.hunks), 3u);
  EXPECT_EQ(nc::hunk_deletions_total(big.hunks), 2u);
  EXPECT_EQ(nc::hunk_additions_total({}), 0u);
  EXPECT_EQ(nc::file_change_total(big), 5u);
  EXPECT_EQ(nc::file_change_total(big), nc::file_change_total(small));  // equal totals: neither goes first
  small.hunks[0].additions = 4;
  EXPECT_GT(nc::file_change_total(big), nc::file_change_total(small));
  // Hunks order by their new start, +3 before +20.
  EXPECT_LT(nc::hunk_new_start("@@ -1 +3 @@"), nc::hunk_new_start("@@ -1 +20 @@"));
}

// The lines are compared byte for byte, so one trailing space counts as a difference.
TEST(DiffModeLine, ComparesBytes) {
  EXPECT_TRUE(nc::mode_line_differs("new file mode 100755", "new file mode 100644"));
  EXPECT_FALSE(nc::mode_line_differs("new file mode 100644", "new file mode 100644"));
  EXPECT_TRUE(nc::mode_line_differs("new file mode 100644 ", "new file mode 100644"));
}

TEST(DiffCompress, ShortOrHeaderlessInputIsUnchanged) {
  std::vector<std::string> d = one_hunk_file("f", 1, 47);  // 52 lines
  // 49 lines is below the minimum, so the text comes back as given, with a reason.
  d.resize(49);
  const std::string short49 = join(d);
  auto r = nc::compress_diff(short49);
  EXPECT_EQ(r.compressed, short49);
  EXPECT_EQ(r.ccr_skip_reason, "input below min_lines_for_ccr");

  // The empty line after a final "\n" is the fiftieth line.
  r = nc::compress_diff(short49 + "\n");
  // At 50 lines the compressor runs and its output differs from the input.
  EXPECT_NE(r.compressed, short49 + "\n");
  EXPECT_EQ(r.original_lines, 50u);

  // A unified diff with --- and +++ but no diff --git line is 64 lines, past the minimum, yet it
  // yields no file section.
  std::vector<std::string> plain = {"--- a/f\t2024-01-01", "+++ b/f\t2024-01-02", "@@ -1,60 +1,60 @@"};
  for (int i = 0; i < 60; ++i) plain.push_back(" line");
  plain.push_back("+x");
  const std::string headerless = join(plain);
  r = nc::compress_diff(headerless);
  EXPECT_EQ(r.compressed, headerless);
  EXPECT_EQ(r.ccr_skip_reason, "no diff sections parsed");
}

// A patch mail: preamble kept, index line dropped, context trimmed, the
// script's own mode replaced by the fixed one, the signature after the last
// hunk kept as the text it is.
TEST(DiffCompress, PatchMailTwoFiles) {
  std::vector<std::string> ctx;
  for (int i = 0; i < 30; ++i) {
    char buf[64];
    // Distinct context lines let each kept line be told apart in the output.
    std::snprintf(buf, sizeof buf, "    step_%02d = compute(%d)", i, i);
    ctx.push_back(buf);
  }
  const std::vector<std::string> pre = {"From 1a2b3c4d Mon Sep 17 00:00:00 2001", "From: Dev <dev@example.com>",
                                        "Subject: [PATCH] parser: return empty list", "", "---",
                                        " src/parser.py | 3 ++-", " tools/run.sh  | 4 ++++",
                                        " 2 files changed, 6 insertions(+), 1 deletion(-)", ""};
  // The hunk owes 31 old and 32 new lines: 30 context plus 1 removal, and 30 context plus 2
  // additions.
  const std::vector<std::string> f1 = {"diff --git a/src/parser.py b/src/parser.py", "index 83db48f..bf269f4 100644",
                                       "--- a/src/parser.py", "+++ b/src/parser.py",
                                       "@@ -1,31 +1,32 @@ def parse(text):"};
  const std::vector<std::string> chg = {"-    return None", "+    # TODO: handle empty input", "+    return []"};
  // The new script's hunk owes 4 new lines, so "-- " and the lines after it are left over as
  // trailer text.
  const std::vector<std::string> f2 = {"diff --git a/tools/run.sh b/tools/run.sh", "new file mode 100755",
                                       "index 0000000..e69de29", "--- /dev/null", "+++ b/tools/run.sh",
                                       "@@ -0,0 +1,4 @@", "+#!/bin/sh", "+set -e", "+cd \"$(dirname \"$0\")\"",
                                       "+exec python3 -m src.parser \"$@\"", "-- ", "2.43.0", ""};
  std::vector<std::string> in = pre;
  in.insert(in.end(), f1.begin(), f1.end());
  for (int i = 0; i < 15; ++i) in.push_back(" " + ctx[i]);
  in.insert(in.end(), chg.begin(), chg.end());
  for (int i = 15; i < 30; ++i) in.push_back(" " + ctx[i]);
  in.insert(in.end(), f2.begin(), f2.end());
  // 9 + 5 + 15 + 3 + 15 + 13 = 60 lines.
  ASSERT_EQ(in.size(), 60u);

  std::vector<std::string> out = pre;
  // Index lines are dropped, and the width-2 trim keeps only ctx[13] and ctx[14] before the change
  // and ctx[15] and ctx[16] after it.
  for (const auto& s : {f1[0], f1[2], f1[3], f1[4], " " + ctx[13], " " + ctx[14]}) out.push_back(s);
  out.insert(out.end(), chg.begin(), chg.end());
  // "new file mode 100755" is written as "new file mode 100644", and the original line is reported
  // in original_mode_lines.
  for (const auto& s : {" " + ctx[15], " " + ctx[16], f2[0], std::string("new file mode 100644"), f2[3], f2[4]})
    out.push_back(s);
  // From its hunk header on, the second file is copied whole, trailer included.
  out.insert(out.end(), f2.begin() + 5, f2.end());
  // The summary counts 2 + 4 = 6 additions and 1 deletion.
  out.push_back("[2 files changed, +6 -1 lines]");
  // 33 counts every output line before the retrieval line: 9 preamble, 11 first-file, 12
  // second-file and 1 summary line.
  out.push_back("[60 lines compressed to 33. Retrieve full diff: hash=2c43ccb33b2e7a7ee972c996]");

  const std::string input = join(in);
  const auto r = nc::compress_diff(input);
  EXPECT_EQ(split(r.compressed), out);
  EXPECT_EQ(r.ccr_key, nolvex::hash::content_hash24(input));
  EXPECT_EQ(r.original_mode_lines, (std::vector<std::string>{"new file mode 100755"}));
  EXPECT_TRUE(r.ccr_added);
}

// Eleven hunks: the lowest-scored middle hunk goes, the rest keep new-start
// order even though a high-scored one was picked first.
TEST(DiffCompress, HunkCutByScoreThenNewStart) {
  auto hunk = [](int h) {
    // Starts run 10, 30, ..., 210, and hunk 9 changes a password line, which earns the importance
    // bonus.
    const int st = 10 + h * 20;
    const std::string s = std::to_string(st), n = std::to_string(h);
    std::vector<std::string> out = {"@@ -" + s + ",7 +" + s + ",7 @@ class Section" + n + ":", "     a_" + n + " = 1",
                                    "     b_" + n + " = 2", "     c_" + n + " = 3"};
    if (h == 9) {
      out.push_back("-    password = 'old'");
      out.push_back("+    password = env('DB_PASSWORD')");
    } else {
      out.push_back("-    timeout_" + n + " = 30");
      out.push_back("+    timeout_" + n + " = 60");
    }
    // t[5] is the letter after five spaces, so d_, e_ and f_ get 4, 5 and 6.
    for (const char* t : {"     d_", "     e_", "     f_"}) out.push_back(t + n + " = " + std::to_string(4 + (t[5] - 'd')));
    return out;
  };
  std::vector<std::string> d = {"diff --git a/app/settings.py b/app/settings.py", "index 1111111..2222222 100644",
                                "--- a/app/settings.py", "+++ b/app/settings.py"};
  for (int h = 0; h < 11; ++h) {
    auto hk = hunk(h);
    d.insert(d.end(), hk.begin(), hk.end());
  }
  const std::string input = join(d) + "\n";
  std::vector<std::string> exp = {d[0], d[2], d[3]};
  for (int h : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10}) {
    auto hk = hunk(h);
    exp.push_back(hk[0]);
    // Width 2 drops each hunk's outer context line, leaving the header plus positions 2..7 of the
    // nine lines.
    exp.insert(exp.end(), hk.begin() + 2, hk.begin() + 8);
  }
  // +11 -11 counts all eleven hunks, the omitted one included.
  exp.push_back("[1 files changed, +11 -11 lines, 1 hunks omitted]");
  // 4 + 11 * 9 lines plus the empty piece after the final newline make 104 in. 3 + 10 * 7 + 1
  // summary make 74 out.
  exp.push_back("[104 lines compressed to 74. Retrieve full diff: hash=9d17536125175a3a2b23d25c]");
  const auto r = nc::compress_diff(input);
  EXPECT_EQ(split(r.compressed), exp);
  EXPECT_EQ(r.hunks_omitted, 1u);
  EXPECT_EQ(r.hunks_kept, 10u);
}

TEST(DiffCompress, TenHunksAreAllKept) {
  // Each hunk is a header, 5 context lines and 1 addition, 71 lines in all. Ten hunks fit the cap,
  // so none is dropped.
  std::vector<std::string> d = {"diff --git a/f b/f"};
  for (int h = 0; h < 10; ++h) {
    d.push_back("@@ -" + std::to_string(100 - h) + ",5 +" + std::to_string(100 - h) + ",6 @@");
    for (int i = 0; i < 5; ++i) d.push_back(" x");
    d.push_back("+y");
  }
  const auto r = nc::compress_diff(join(d));
  EXPECT_EQ(r.hunks_omitted, 0u);
  // Input order stands, although the starts run downwards.
  EXPECT_NE(r.compressed.find("@@ -100,5 +100,6 @@"), std::string::npos);
  EXPECT_LT(r.compressed.find("@@ -100,5 +100,6 @@"), r.compressed.find("@@ -91,5 +91,6 @@"));
}

TEST(DiffCompress, CapsBelowThreeKeepTheFirstAndLastHunks) {
  // A cap of two or less leaves no middle hunk to choose, which once read the
  // back of an empty list of chosen hunks.
  for (int hunks : {1, 2, 3, 5}) {
    std::vector<std::string> d = {"diff --git a/f b/f"};
    for (int h = 0; h < hunks; ++h) {
      const std::string start = std::to_string(100 * h + 1);
      d.push_back("@@ -" + start + ",60 +" + start + ",61 @@");  // long enough to be cut at all
      for (int i = 0; i < 60; ++i) d.push_back(" x");
      d.push_back("+error " + std::to_string(h));
    }
    for (std::uint64_t cap : {0u, 1u, 2u}) {
      nc::DiffCompressorConfig config = nc::default_diff_config();
      config.max_hunks_per_file = cap;
      const auto r = nc::compress_diff(join(d), config);
      // Whatever the cap of 0, 1 or 2, the first and last hunks stay, so at most two are kept.
      const std::uint64_t kept = std::min(hunks, 2);
      EXPECT_EQ(r.hunks_kept, kept) << hunks << " hunks, cap " << cap;
      EXPECT_EQ(r.hunks_omitted, hunks - kept) << hunks << " hunks, cap " << cap;
      EXPECT_NE(r.compressed.find("+error 0"), std::string::npos) << hunks << " hunks, cap " << cap;
      EXPECT_NE(r.compressed.find("+error " + std::to_string(hunks - 1)), std::string::npos);
    }
  }
}

TEST(DiffCompress, FileCutKeepsTheLargestInSortedOrder) {
  auto diff_of = [](int files) {
    std::vector<std::string> d;
    for (int i = 0; i < files; ++i) {
      const std::string name = "f" + std::to_string(i);
      if (i == 3) {  // binary: a change total of 0
        d.push_back("diff --git a/" + name + " b/" + name);
        d.push_back("Binary files a/" + name + " and b/" + name + " differ");
        continue;
      }
      // Sizes 1, 2, 3, 1, 2, 3...: equal totals keep their input order.
      auto f = one_hunk_file(name, 1 + i % 3, 1);
      d.insert(d.end(), f.begin(), f.end());
    }
    return join(d);
  };
  auto headers = [](const std::string& out) {
    std::vector<std::string> h;
    for (const auto& line : split(out))
      if (line.starts_with("diff --git")) h.push_back(line.substr(13, line.find(' ', 13) - 13));
    return h;
  };
  auto r20 = nc::compress_diff(diff_of(20));
  std::vector<std::string> in_order;
  for (int i = 0; i < 20; ++i) in_order.push_back("f" + std::to_string(i));
  EXPECT_EQ(headers(r20.compressed), in_order);
  // The binary notice is written in a short form without file names.
  EXPECT_NE(r20.compressed.find("Binary files differ"), std::string::npos);

  auto r21 = nc::compress_diff(diff_of(21));
  // Files are ordered by change total, highest first, with ties in input order: totals of 3 (i % 3
  // == 2), then 2, then 1. f3, the binary file with total 0, is the one dropped.
  const std::vector<std::string> sorted = {"f2",  "f5",  "f8", "f11", "f14", "f17", "f20", "f1",  "f4", "f7",
                                           "f10", "f13", "f16", "f19", "f0", "f6",  "f9",  "f12", "f15", "f18"};
  EXPECT_EQ(headers(r21.compressed), sorted);
  // 21 files adding 1 + i % 3 lines each would add 42, but f3 is binary and adds none, hence +41.
  EXPECT_EQ(r21.compressed.find("Binary files differ"), std::string::npos);
  EXPECT_EQ(r21.dropped_files, (std::vector<std::string>{" -> "}));
  // The summary counts every file, the dropped binary one included.
  EXPECT_NE(r21.compressed.find("[21 files changed, +41 -0 lines, 1 files omitted]"), std::string::npos);
}

TEST(DiffCompress, BinaryNewAndDeletedFiles) {
  // The /dev/null binary notice is shortened and its 100755 mode becomes 100644. The deleted file
  // keeps its mode line and its old-file and new-file lines.
  std::vector<std::string> d = {"diff --git a/logo.png b/logo.png", "new file mode 100755", "index 0000000..1234567",
                                "Binary files /dev/null and b/logo.png differ",
                                "diff --git a/old.txt b/old.txt", "deleted file mode 100644", "index 1..0",
                                "--- a/old.txt", "+++ /dev/null", "@@ -1,45 +0,0 @@"};
  for (int i = 0; i < 45; ++i) d.push_back("-gone " + std::to_string(i));
  const auto r = nc::compress_diff(join(d));
  const auto out = split(r.compressed);
  ASSERT_GE(out.size(), 7u);
  EXPECT_EQ((std::vector<std::string>(out.begin(), out.begin() + 7)),
            (std::vector<std::string>{"diff --git a/logo.png b/logo.png", "new file mode 100644",
                                      "Binary files differ", "diff --git a/old.txt b/old.txt",
                                      "deleted file mode 100644", "--- a/old.txt", "+++ /dev/null"}));
  EXPECT_EQ(out.back(), "[2 files changed, +0 -45 lines]");  // 55 lines in, 54 out: no retrieval line
  // 54 / 55 rounds to 0.982, above 0.8, so no retrieval line is written.
  EXPECT_EQ(r.ccr_skip_reason, "compression ratio 0.982 above threshold 0.800");
}

TEST(DiffCompress, BinaryFileStillCountsItsCutHunks) {
  // A binary notice before the hunks marks the file binary; its hunks are
  // not written, but their totals and the cut still count.
  std::vector<std::string> d = {"diff --git a/f b/f", "Binary files a/f and b/f differ"};
  // Eleven hunks of 4 context lines and 1 addition, one more than the cap allows.
  for (int h = 0; h < 11; ++h) {
    d.push_back("@@ -" + std::to_string(h * 10 + 1) + ",4 +" + std::to_string(h * 10 + 1) + ",5 @@");
    for (int i = 0; i < 4; ++i) d.push_back(" same");
    d.push_back("+x");
  }
  const auto r = nc::compress_diff(join(d));
  ASSERT_TRUE(r.ccr_key.has_value());
  // 2 + 11 * 6 = 68 lines in, and 3 out: the header, the short binary notice and the summary.
  EXPECT_EQ(split(r.compressed), (std::vector<std::string>{
                                     "diff --git a/f b/f", "Binary files differ",
                                     "[1 files changed, +11 -0 lines, 1 hunks omitted]",
                                     "[68 lines compressed to 3. Retrieve full diff: hash=" + *r.ccr_key + "]"}));
  // original_mode_lines records the full binary notice that was shortened.
  EXPECT_EQ(r.original_mode_lines, (std::vector<std::string>{"Binary files a/f and b/f differ"}));
}

TEST(DiffCompress, RetrievalLineThreshold) {
  // 50 lines in; output = 5 skeleton lines + changes + 2 context lines + summary
  // is 39 lines for 32 changes (added) and 40 for 33 (not added).
  for (auto [changes, added] : {std::pair{32, true}, std::pair{33, false}}) {
    // A context of 46 - changes gives 4 + 46 = 50 lines.
    const auto r = nc::compress_diff(join(one_hunk_file("f", changes, 46 - changes)));
    EXPECT_EQ(r.original_lines, 50u);
    EXPECT_EQ(r.compressed_lines, static_cast<std::uint64_t>(changes + 7));
    // 39 / 50 = 0.78 gets the retrieval line, while 40 / 50 = 0.80 does not.
    EXPECT_EQ(r.ccr_added, added) << changes;
    EXPECT_EQ(r.compressed.find("Retrieve full diff") != std::string::npos, added) << changes;
  }
  nc::DiffCompressorConfig off;
  off.ccr_enabled = false;
  // A 65-line input with retrieval switched off gets no retrieval line even when its output is
  // much smaller.
  const auto r = nc::compress_diff(join(one_hunk_file("f", 1, 60)), off);
  EXPECT_EQ(r.compressed.find("Retrieve"), std::string::npos);
  EXPECT_EQ(r.ccr_skip_reason, "ccr disabled");
}

TEST(DiffCompress, TextAfterAHunklessHeaderIsDropped) {
  // 499 text lines, then a header with no hunk. The header is the last line kept, and the 20 lines
  // after it are dropped.
  std::vector<std::string> d(499, "The quick brown fox jumps over the lazy dog");
  d.push_back("diff --git a/notes.txt b/notes.txt");
  const std::vector<std::string> head = d;
  for (int i = 0; i < 20; ++i) d.push_back("The quick brown fox jumps over the lazy dog");
  std::vector<std::string> exp = head;
  exp.push_back("[1 files changed, +0 -0 lines]");
  // 520 lines in and 501 out, a ratio of about 0.96, so only the summary follows.
  EXPECT_EQ(nc::compress_diff(join(d)).compressed, join(exp));
}

// A CI log that prints one diff and goes on: the lines after the hunk are
// no diff and come back unchanged in their place, before the summary.
TEST(DiffCompress, TextAfterAHunkStaysInPlace) {
  std::vector<std::string> d = {"##[group]Run clang-format --dry-run", "diff --git a/src/a.cc b/src/a.cc",
                                "--- a/src/a.cc", "+++ b/src/a.cc", "@@ -1,41 +1,41 @@"};
  for (int i = 0; i < 20; ++i) d.push_back(" int a" + std::to_string(i) + ";");
  d.push_back("-int  b;");
  d.push_back("+int b;");
  for (int i = 20; i < 40; ++i) d.push_back(" int a" + std::to_string(i) + ";");
  const std::vector<std::string> tail = {"ERROR: src/a.cc is not formatted", "FATAL: 1 file needs formatting",
                                         "##[error]Process completed with exit code 1."};
  d.insert(d.end(), tail.begin(), tail.end());
  std::vector<std::string> exp(d.begin(), d.begin() + 5);
  // d[23..28] are a18, a19, the two changes, a20 and a21.
  exp.insert(exp.end(), d.begin() + 23, d.begin() + 29);
  exp.insert(exp.end(), tail.begin(), tail.end());
  exp.push_back("[1 files changed, +1 -1 lines]");
  const auto r = nc::compress_diff(join(d));
  ASSERT_TRUE(r.ccr_key.has_value());
  // 50 lines in and 15 out: 5 leading lines, 6 hunk lines, 3 tail lines and 1 summary line.
  exp.push_back("[50 lines compressed to 15. Retrieve full diff: hash=" + *r.ccr_key + "]");
  EXPECT_EQ(split(r.compressed), exp);
}


// A hunk whose header gives its counts is copied a kept stretch at a time,
// one whose counts cannot be read a line at a time: both keep the same lines
// around their changes, a note that a line had no newline among them.
TEST(DiffCompress, CountedAndUncountedHunksTrimAlike) {
  for (const std::string header : {"@@ -1,52 +1,52 @@ f()", "@@ -\u0661 +\u0661 @@ f()"}) {
    std::vector<std::string> d = {"diff --git a/a.c b/a.c", "--- a/a.c", "+++ b/a.c", header};
    for (int i = 0; i < 5; ++i) d.push_back(" a" + std::to_string(i));
    // f sits three lines from either change and is dropped, while the backslash note after it
    // stays.
    d.insert(d.end(), {"-b", "+c", " d", " e", " f", "\\ No newline at end of file", " g", " h", "-i", "+j"});
    for (int i = 0; i < 40; ++i) d.push_back(" z" + std::to_string(i));
    std::vector<std::string> exp(d.begin(), d.begin() + 4);
    exp.insert(exp.end(), {" a3", " a4", "-b", "+c", " d", " e", "\\ No newline at end of file", " g", " h", "-i", "+j",
                           " z0", " z1", "[1 files changed, +2 -2 lines]"});
    const auto r = nc::compress_diff(join(d));
    ASSERT_TRUE(r.ccr_key.has_value()) << header;
    // 4 + 55 body lines make 59 in, and 4 + 13 kept + 1 summary make 18 out.
    exp.push_back("[59 lines compressed to 18. Retrieve full diff: hash=" + *r.ccr_key + "]");
    EXPECT_EQ(split(r.compressed), exp) << header;
  }
}

TEST(DiffCompress, MiddleHunksScoredOnlyWhereTheyCouldStay) {
  // Six hunks of ten changes (0.3, no important word) and then six of one
  // change with one (0.33): the eight that stay are the six later ones and
  // the first two of the earlier, though the earlier could each have scored
  // higher than any later one.
  std::vector<std::string> d = {"diff --git a/f b/f", "--- a/f", "+++ b/f"};
  auto add_hunk = [&](int h, int changes, bool important) {
    const std::string at = std::to_string(10 + 100 * h);
    // Each header ends with "h<n>", which the loop below reads back.
    d.push_back("@@ -" + at + ",1 +" + at + "," + std::to_string(changes + 1) + " @@ h" + std::to_string(h));
    d.push_back(" same");
    for (int i = 0; i < changes; ++i) d.push_back(important ? "+fix it" : "+x" + std::to_string(i));
  };
  add_hunk(0, 1, false);
  for (int h = 1; h <= 6; ++h) add_hunk(h, 10, false);
  for (int h = 7; h <= 12; ++h) add_hunk(h, 1, true);
  add_hunk(13, 1, false);
  const auto r = nc::compress_diff(join(d));
  std::vector<std::string> kept;
  for (const auto& line : split(r.compressed)) {
    // Takes the word after the last space of each hunk header, its h label.
    if (line.starts_with("@@")) kept.push_back(line.substr(line.rfind(' ') + 1));
  }
  // Of 14 hunks, 10 are kept and 4 omitted.
  EXPECT_EQ(kept, (std::vector<std::string>{"h0", "h1", "h2", "h7", "h8", "h9", "h10", "h11", "h12", "h13"}));
  EXPECT_EQ(r.hunks_omitted, 4u);
}

// got is not const because cut_lines must split each hunk's lines before they are compared.
void expect_same_diff(nc::ParsedDiff& got, const nc::ParsedDiff& want, const std::string& text) {
  EXPECT_EQ(got.preamble, want.preamble) << text;
  ASSERT_EQ(got.files.size(), want.files.size()) << text;
  for (std::size_t f = 0; f < got.files.size(); ++f) {
    nc::DiffFile& g = got.files[f];
    const nc::DiffFile& w = want.files[f];
    EXPECT_EQ(g.header, w.header) << text;
    EXPECT_EQ(g.trailer, w.trailer) << text;
    ASSERT_EQ(g.hunks.size(), w.hunks.size()) << text;
    for (std::size_t h = 0; h < g.hunks.size(); ++h) {
      nc::cut_lines(g.hunks[h]);
      EXPECT_EQ(g.hunks[h].header, w.hunks[h].header) << text;
      EXPECT_EQ(g.hunks[h].lines, w.hunks[h].lines) << text;
      EXPECT_EQ(g.hunks[h].additions, w.hunks[h].additions) << text;
      EXPECT_EQ(g.hunks[h].deletions, w.hunks[h].deletions) << text;
      EXPECT_EQ(g.hunks[h].context, w.hunks[h].context) << text;
    }
  }
}

// Reading a whole text, which takes a counted hunk's owed lines in one
// stride, finds what reading it line by line finds.
TEST(DiffRead, TextReadsAsItsLines) {
  // The cases cover a hunk that ends early or late, text inside a hunk, CRLF endings, a file
  // header mid-hunk, a combined hunk, an unreadable count and a preamble.
  const std::vector<std::string> texts = {
      "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,3 +1,3 @@\n a\n-b\n+c\n d\n",
      "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n-b\n\\ No newline at end of file\n+c\n\n",
      "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-b\n+c\n\\ No newline at end of file",
      "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,2 +1,3 @@\n x\n+y\n+z\n+extra\ntext after\n",
      "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,5 +1,5 @@\n x\nnot a body line\n+y\n",
      "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,4 +1,4 @@\n x\n\n-y\n+z",
      "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,3 +1,3 @@\r\n a\r\n-b\r\n+c\r\n",
      "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n-a\n+b\ndiff --git a/g b/g\n@@ -1 +1 @@\n-c\n+d\n",
      "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,3 +1,2 @@\n-a\ndiff --git a/g b/g\n+b\n",
      "diff --cc f\n@@@ -1,2 -1,2 +1,2 @@@\n- a\n +b\n++c\n  d\n",
      "diff --git a/f b/f\n@@ -x +1 @@\n+a\n b\n",
      "preamble\ndiff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,2 +1,1 @@\n-a\n-b\n+c\n@@ -9 +9 @@\n-q\n+r\n",
  };
  for (const std::string& text : texts) {
    std::vector<std::string_view> lines;
    // Splits at every "\n", so a final newline leaves an empty last piece, which the line count
    // must include.
    for (std::size_t start = 0;;) {
      const std::size_t nl = text.find('\n', start);
      lines.push_back(std::string_view(text).substr(start, nl == std::string::npos ? nl : nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    const nc::ParsedDiff want = nc::parse_diff(lines);
    std::uint64_t count = 0;
    nc::ParsedDiff got = nc::read_diff_text(text, true, count);
    EXPECT_EQ(count, lines.size()) << text;
    expect_same_diff(got, want, text);
    // Told how far it has got, the reader reads the same, and is told at
    // each line that is the first to start at or after a multiple of `every`.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Byte offset of each line's start within text.
      starts.push_back(static_cast<std::size_t>(lines[i].data() - text.data()));
    }
    for (const std::size_t every : {1, 2, 3, 7, 16, 40}) {
      std::vector<std::size_t> told, due;
      for (std::size_t i = 1; i < starts.size(); ++i) {
        // A line is due when its start falls in a later multiple of every than the previous line's
        // start. With every = 1, each line after the first is due.
        if (starts[i] / every > starts[i - 1] / every) due.push_back(starts[i]);
      }
      std::uint64_t told_count = 0;
      // Progress is passed as {every, callback}, and the callback gets the start offset of each
      // due line.
      nc::ParsedDiff watched = nc::read_diff_text(text, true, told_count, {every, [&](std::size_t read) {
                                                    told.push_back(read);
                                                  }});
      EXPECT_EQ(told_count, lines.size()) << text << every;
      EXPECT_EQ(told, due) << text << every;
      expect_same_diff(watched, want, text);
    }
  }
}

TEST(DiffCompress, ALongDiffReadInPiecesLosesNothingAtTheCuts) {
  // Long enough to be read in several pieces and written on several threads:
  // 400 files, each with a line of text after its hunk, and 20 of them far
  // larger than the rest, new with a mode the fixed line does not say.
  std::vector<std::string> d;
  std::uint64_t additions = 0;
  std::vector<std::string> large, modes;
  for (int i = 0; i < 400; ++i) {
    const std::string name = "src/file" + std::to_string(i) + ".py";
    // i % 20 == 10 picks 20 files (10, 30, ..., 390) with 500 changes each, while the rest have 1
    // to 3.
    const int changes = i % 20 == 10 ? 500 : 1 + i % 3;
    additions += static_cast<std::uint64_t>(changes);
    auto f = one_hunk_file(name, changes, 1200);
    if (changes == 500) {
      large.push_back(name);
      modes.push_back("new file mode 10075" + std::to_string(i % 8));
      // The mode line goes right after the file header, and each mode differs from 100644.
      f.insert(f.begin() + 1, modes.back());
    }
    d.insert(d.end(), f.begin(), f.end());
    d.push_back("after " + std::to_string(i));
  }
  // Each file has 4 + 1200 + changes lines plus its "after" line, well over 4 MiB in all.
  const std::string input = join(d) + "\n";
  ASSERT_GT(input.size(), std::size_t{4} << 20);
  const auto r = nc::compress_diff(input);
  const std::vector<std::string> out = split(r.compressed);
  std::vector<std::string> headers, after;
  for (const auto& line : out) {
    if (line.starts_with("diff --git a/")) headers.push_back(line.substr(13, line.find(' ', 13) - 13));
    if (line.starts_with("after ")) after.push_back(line);
  }
  // Only the 20 large files remain, in input order because their totals tie.
  EXPECT_EQ(headers, large);
  // Every "after" line appears, including those of the 380 dropped files.
  EXPECT_EQ(after.size(), 400u);
  EXPECT_NE(r.compressed.find("[400 files changed, +" + std::to_string(additions) + " -0 lines, 380 files omitted]"),
            std::string::npos);
  // original_lines includes the empty piece after the final newline.
  EXPECT_EQ(r.original_lines, split(input).size());
  EXPECT_EQ(r.original_mode_lines, modes);
  ASSERT_TRUE(r.ccr_key.has_value());
  EXPECT_EQ(*r.ccr_key, nolvex::hash::content_hash24(input));
}

}  // namespace
