"""The diff road of route_and_compress: constructed cases with exact outputs,
and real git output (small excerpts under fixtures/diffs) checked against
git's own reading of the same patch."""

import pathlib
import re
import shutil
import subprocess

import pytest

from nolvex._core import route_and_compress as rc

FIXTURES = pathlib.Path(__file__).parent / "fixtures" / "diffs"
SUMMARY_RE = re.compile(
    r"\[(\d+) files changed, \+(\d+) -(\d+) lines(?:, (\d+) hunks omitted)?(?:, (\d+) files omitted)?\]")
RETRIEVAL_RE = re.compile(r"\[(\d+) lines compressed to (\d+)\. Retrieve full diff: hash=([0-9a-f]{24})\]")


def lines(text):
    # Lines end only at "\n"; str.splitlines would also cut at "\r" and others.
    return text.split("\n")


def join(parts):
    return "\n".join(parts)


# ---- constructed cases ---------------------------------------------------


def patch_mail():
    ctx = ["    step_%02d = compute(%d)" % (i, i) for i in range(30)]
    pre = ["From 1a2b3c4d Mon Sep 17 00:00:00 2001", "From: Dev <dev@example.com>",
           "Subject: [PATCH] parser: return empty list", "", "---", " src/parser.py | 3 ++-",
           " tools/run.sh  | 4 ++++", " 2 files changed, 6 insertions(+), 1 deletion(-)", ""]
    f1 = ["diff --git a/src/parser.py b/src/parser.py", "index 83db48f..bf269f4 100644",
          "--- a/src/parser.py", "+++ b/src/parser.py", "@@ -1,31 +1,32 @@ def parse(text):"]
    chg = ["-    return None", "+    # TODO: handle empty input", "+    return []"]
    f2 = ["diff --git a/tools/run.sh b/tools/run.sh", "new file mode 100755", "index 0000000..e69de29",
          "--- /dev/null", "+++ b/tools/run.sh", "@@ -0,0 +1,4 @@", "+#!/bin/sh", "+set -e",
          '+cd "$(dirname "$0")"', '+exec python3 -m src.parser "$@"', "-- ", "2.43.0", ""]
    d = join(pre + f1 + [" " + c for c in ctx[:15]] + chg + [" " + c for c in ctx[15:]] + f2)
    # The index lines go, the script's mode becomes the fixed one, and the
    # mail signature after the last hunk is kept as the text it is.
    out = (pre + [f1[0], f1[2], f1[3], f1[4], " " + ctx[13], " " + ctx[14]] + chg
           + [" " + ctx[15], " " + ctx[16], f2[0], "new file mode 100644", f2[3], f2[4]] + f2[5:]
           + ["[2 files changed, +6 -1 lines]",
              "[60 lines compressed to 33. Retrieve full diff: hash=2c43ccb33b2e7a7ee972c996]"])
    return d, join(out)


def eleven_hunks():
    head = ["diff --git a/app/settings.py b/app/settings.py", "index 1111111..2222222 100644",
            "--- a/app/settings.py", "+++ b/app/settings.py"]

    def hunk(h):
        st = 10 + h * 20
        mid = (["-    password = 'old'", "+    password = env('DB_PASSWORD')"] if h == 9
               else ["-    timeout_%d = 30" % h, "+    timeout_%d = 60" % h])
        return (["@@ -%d,7 +%d,7 @@ class Section%d:" % (st, st, h)]
                + ["     a_%d = 1" % h, "     b_%d = 2" % h, "     c_%d = 3" % h] + mid
                + ["     d_%d = 4" % h, "     e_%d = 5" % h, "     f_%d = 6" % h])

    d = head + [x for h in range(11) for x in hunk(h)]
    # Hunk 9 scores higher ("password") and is kept over hunk 8, yet stays in
    # new-start order; each hunk loses its outermost context lines.
    out = [head[0], head[2], head[3]]
    for h in [0, 1, 2, 3, 4, 5, 6, 7, 9, 10]:
        hk = hunk(h)
        out += [hk[0]] + hk[2:8]
    out += ["[1 files changed, +11 -11 lines, 1 hunks omitted]",
            "[104 lines compressed to 74. Retrieve full diff: hash=9d17536125175a3a2b23d25c]"]
    return join(d) + "\n", join(out)


def one_diff_header_in_prose():
    p = "The quick brown fox jumps over the lazy dog"
    d = join([p] * 499 + ["diff --git a/notes.txt b/notes.txt"] + [p] * 20)
    return d, join([p] * 499 + ["diff --git a/notes.txt b/notes.txt", "[1 files changed, +0 -0 lines]"])


def forty_nine_lines():
    d = ["diff --git a/f.txt b/f.txt", "--- a/f.txt", "+++ b/f.txt", "@@ -1,45 +1,45 @@"]
    d += [" unchanged line %d of a small file" % i for i in range(44)] + ["+added"]
    assert len(d) == 49
    return join(d), join(d)


def plain_unified_diff():
    # diff -u between two files: old, new and hunk lines but no git header.
    d = ["--- old/config.ini\t2024-05-01 10:00:00", "+++ new/config.ini\t2024-05-02 10:00:00",
         "@@ -1,80 +1,80 @@"]
    d += [" key_%d = value" % i for i in range(40)] + ["-mode = old", "+mode = new"]
    d += [" key_%d = value" % i for i in range(40, 80)]
    return join(d), join(d)


def crlf_new_file():
    body = ["+line %d of a file written on Windows\r" % i for i in range(60)]
    d = ["diff --git a/win.txt b/win.txt\r", "new file mode 100644\r", "index 0000000..1111111\r",
         "--- /dev/null\r", "+++ b/win.txt\r", "@@ -0,0 +1,60 @@\r"] + body
    # "/dev/null" must end the line for an old-file line, so it is dropped;
    # the other patterns take the "\r" into their open-ended groups.
    out = ["diff --git a/win.txt b/win.txt\r", "new file mode 100644", "+++ b/win.txt\r",
           "@@ -0,0 +1,60 @@\r"] + body + ["[1 files changed, +60 -0 lines]"]
    return join(d), join(out)


def many_files(count):
    """`count` files; file 3 is binary, the others change 1 + (i*7 % 5) lines."""
    d, files = [], []
    for i in range(count):
        name = "src/mod_%02d.py" % i
        if i == 3:
            sect = ["diff --git a/%s b/%s" % (name, name), "index 1111111..2222222 100644",
                    "Binary files a/%s and b/%s differ" % (name, name)]
            kept = [sect[0], "Binary files differ"]
            files.append((0, kept))
        else:
            n = 1 + (i * 7) % 5
            hunk = ["@@ -1,%d +1,%d @@" % (n + 1, n + 1), " def f_%d():" % i] + ["+    x_%d = %d" % (i, k) for k in range(n)]
            sect = ["diff --git a/%s b/%s" % (name, name), "--- a/" + name, "+++ b/" + name] + hunk
            files.append((n, [sect[0], sect[1], sect[2]] + hunk))
        d += sect
    return d, files


def files_case(count):
    d, files = many_files(count)
    kept = files if count <= 20 else sorted(files, key=lambda f: -f[0])[:20]   # sorted() is stable
    out = [x for _, sect in kept for x in sect]
    dropped = ", %d files omitted" % (count - 20) if count > 20 else ""
    out.append("[%d files changed, +%d -0 lines%s]" % (count, sum(n for n, _ in files), dropped))
    return join(d), out


def new_and_deleted():
    d = ["diff --git a/run.sh b/run.sh", "new file mode 100755", "index 0000000..1111111",
         "--- /dev/null", "+++ b/run.sh", "@@ -0,0 +1,3 @@", "+#!/bin/sh", "+set -e", "+exec app",
         "diff --git a/old.txt b/old.txt", "deleted file mode 100600", "index 2222222..0000000",
         "--- a/old.txt", "+++ /dev/null", "@@ -1,40 +0,0 @@"] + ["-old line %d" % i for i in range(40)]
    out = ["diff --git a/run.sh b/run.sh", "new file mode 100644", "--- /dev/null", "+++ b/run.sh",
           "@@ -0,0 +1,3 @@", "+#!/bin/sh", "+set -e", "+exec app",
           "diff --git a/old.txt b/old.txt", "deleted file mode 100644", "--- a/old.txt", "+++ /dev/null",
           "@@ -1,40 +0,0 @@"] + ["-old line %d" % i for i in range(40)] + ["[2 files changed, +3 -40 lines]"]
    return join(d), join(out)


EXACT_CASES = {
    "patch_mail_two_files": patch_mail,
    "eleven_hunks_cut_by_score": eleven_hunks,
    "header_in_prose_drops_the_rest": one_diff_header_in_prose,
    "under_50_lines_unchanged": forty_nine_lines,
    "headerless_diff_u_unchanged": plain_unified_diff,
    "crlf_dev_null_not_an_old_file_line": crlf_new_file,
    "new_and_deleted_file_modes": new_and_deleted,
}


@pytest.mark.parametrize("make", EXACT_CASES.values(), ids=EXACT_CASES.keys())
def test_exact_output(make):
    given, expected = make()
    assert rc(given) == expected


@pytest.mark.parametrize("count", [20, 21])
def test_file_cut(count):
    given, expected = files_case(count)
    out = lines(rc(given))
    if RETRIEVAL_RE.fullmatch(out[-1]):
        out = out[:-1]
    assert out == expected
    # The binary file has no changes: kept among 20, first to go among 21.
    assert ("Binary files differ" in out) == (count == 20)


def test_unchanged_input_is_returned_as_given():
    given, _ = plain_unified_diff()
    assert rc(given) is given


def test_retrieval_hash_names_the_input():
    given, _ = patch_mail()
    other = given.replace("compute", "evaluate")
    h1 = RETRIEVAL_RE.fullmatch(lines(rc(given))[-1]).group(3)
    h2 = RETRIEVAL_RE.fullmatch(lines(rc(other))[-1]).group(3)
    assert h1 != h2
    assert RETRIEVAL_RE.fullmatch(lines(rc(given))[-1]).group(3) == h1


# ---- real git output -------------------------------------------------------

REAL = sorted(p.name for p in FIXTURES.iterdir())


def git_numstat(path, tmp_path):
    """(added, removed) as git reads the patch, or None where git cannot."""
    git = shutil.which("git")
    if git is None:
        return None
    run = subprocess.run([git, "apply", "--numstat", str(path)], cwd=tmp_path, capture_output=True, text=True)
    if run.returncode != 0:
        return None
    added = removed = 0
    for row in run.stdout.splitlines():
        a, r, _ = row.split("\t", 2)
        added += 0 if a == "-" else int(a)
        removed += 0 if r == "-" else int(r)
    return added, removed


@pytest.mark.parametrize("name", REAL)
def test_real_diff_skeleton(name, tmp_path):
    text = (FIXTURES / name).read_text(encoding="utf-8")
    given = lines(text)
    out = rc(text)
    if len(given) < 50:
        assert out is text
        return
    got = lines(out)
    retrieval = RETRIEVAL_RE.fullmatch(got[-1])
    if retrieval:
        assert int(retrieval.group(1)) == len(given)
        assert int(retrieval.group(2)) == len(got) - 1
        got = got[:-1]
    summary = SUMMARY_RE.fullmatch(got[-1])
    assert summary, got[-1]
    # The retrieval line is there exactly when the text shrank below 80%.
    assert bool(retrieval) == ((len(got)) < 0.8 * len(given))

    headers_in = [x for x in given if x.startswith(("diff --git a/", "diff --cc ", "diff --combined "))]
    headers_out = [x for x in got if x.startswith(("diff --git a/", "diff --cc ", "diff --combined "))]
    assert set(headers_out) <= set(headers_in)
    assert len(headers_out) == min(20, len(headers_in))
    assert int(summary.group(1)) == len(headers_in)
    assert int(summary.group(5) or 0) == len(headers_in) - len(headers_out)

    # Every written line is an input line, apart from the fixed texts that
    # stand for mode and binary lines; in input order when no file was cut.
    fixed = {"new file mode 100644", "deleted file mode 100644", "Binary files differ"}
    written = [x for x in got[:-1] if x not in fixed]
    assert set(written) <= set(given)
    if len(headers_in) <= 20:
        rest = iter(given)
        assert all(any(x == y for y in rest) for x in written)

    numstat = git_numstat(FIXTURES / name, tmp_path)
    if numstat is not None:   # every file counts, kept or cut
        assert (int(summary.group(2)), int(summary.group(3))) == numstat

    if not summary.group(4) and len(headers_in) <= 20:
        # Nothing omitted: every changed line survives the trimming.
        changed = {x for x in given if x[:1] in "+-" and not x.startswith(("+++", "---"))}
        assert changed <= set(got)


def test_real_merge_keeps_both_columns():
    text = (FIXTURES / "merge_cc.diff").read_text(encoding="utf-8")
    out = lines(rc(text))
    assert "diff --cc prebuilt-checkout-page/client/vue-cva/package-lock.json" in out
    hunk_headers = [x for x in lines(text) if x.startswith("@@@ ")]
    assert hunk_headers and all(h in out for h in hunk_headers)
    assert SUMMARY_RE.fullmatch(out[-2]) and RETRIEVAL_RE.fullmatch(out[-1])


def test_real_renames_keep_their_extended_lines():
    text = (FIXTURES / "git_show_renames.diff").read_text(encoding="utf-8")
    out = lines(rc(text))
    extended = [x for x in lines(text) if x.startswith(("similarity index ", "rename from ", "rename to "))]
    assert len(extended) == 15
    assert [x for x in out if x in set(extended)] == extended
    assert "Binary files differ" in out


def test_real_format_patch_cuts_hunks():
    text = (FIXTURES / "format_patch.patch").read_text(encoding="utf-8")
    out = lines(rc(text))
    summary = SUMMARY_RE.fullmatch(out[-2])
    # The first file has 13 hunks: the first, the last and 8 of the 11 between stay.
    assert summary and summary.group(4) == "3"
    first_file = out[out.index("diff --git a/openapi/fixtures3.json b/openapi/fixtures3.json"):
                     out.index("diff --git a/openapi/fixtures3.yaml b/openapi/fixtures3.yaml")]
    starts = [int(re.search(r"\+(\d+)", x).group(1)) for x in first_file if x.startswith("@@ ")]
    assert len(starts) == 10 and starts == sorted(starts)
    assert out[:9] == lines(text)[:9]   # the mail header and diffstat stand first


# ---- any diff-shaped text --------------------------------------------------

from hypothesis import given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

DIFF_LINE_CHOICES = [
    "diff --git a/a.py b/a.py", "diff --git a/b.md b/b.md", "diff --cc c.json", "index 1111111..2222222 100644",
    "new file mode 100755", "deleted file mode 100644", "similarity index 90%", "rename from x", "rename to y",
    "Binary files a/i.png and b/i.png differ", "--- a/a.py", "+++ b/a.py", "--- /dev/null", "--- /dev/null\r",
    "@@ -1,3 +1,4 @@ def f():", "@@ -10 +12 @@", "@@@ -1,2 -1,2 +1,3 @@@", "+added", "-removed", "+++x", "---",
    " context", "", "\\ No newline at end of file", "-- ", " +second parent", "++both", "prose line",
]


@settings(deadline=None, max_examples=200)
@given(st.lists(st.sampled_from(DIFF_LINE_CHOICES), min_size=50, max_size=400))
def test_any_diff_keeps_only_its_own_lines(drawn):
    long_name = "src/" + "deep/" * 100 + "first.py"   # past the routing floor whatever is drawn
    text = join(["diff --git a/%s b/%s" % (long_name, long_name), "@@ -1 +1 @@"] + drawn)
    out = lines(rc(text))
    if RETRIEVAL_RE.fullmatch(out[-1]):
        n, m = int(RETRIEVAL_RE.fullmatch(out[-1]).group(1)), int(RETRIEVAL_RE.fullmatch(out[-1]).group(2))
        assert (n, m) == (len(lines(text)), len(out) - 1) and m < 0.8 * n
        out = out[:-1]
    assert SUMMARY_RE.fullmatch(out[-1])
    fixed = {"new file mode 100644", "deleted file mode 100644", "Binary files differ"}
    assert set(out[:-1]) - fixed <= set(lines(text))


def huge_header():
    name = "p/" * (5 << 20)   # a 10 MB path
    return ["diff --git a/%s b/%s" % (name, name), "--- a/" + name, "+++ b/" + name, "@@ -1,60 +1,60 @@"], 0


def huge_body_line():
    return ["diff --git a/f b/f", "--- a/f", "+++ b/f", "@@ -1,60 +1,60 @@", "+" + "x" * (10 << 20)], 1


def many_ranges():
    # A combined header with thousands of old sides is no hunk header here,
    # but the detector's own pattern must still answer for it.
    ranges = "@@@" + " -1,2" * 5000 + " +1,2 @@@"
    return ["diff --git a/f b/f", "--- a/f", "+++ b/f", "@@ -1,60 +1,60 @@", ranges], 0


@pytest.mark.parametrize("make", [huge_header, huge_body_line, many_ranges], ids=lambda f: f.__name__)
def test_huge_lines_are_read_not_missed(make):
    head, added = make()
    text = join(head + [" same %d" % i for i in range(60)])
    out = lines(rc(text))
    summary = next(x for x in out if SUMMARY_RE.fullmatch(x))
    assert summary == "[1 files changed, +%d -0 lines]" % added
    assert out[:4] == head[:4]   # every header line whole
