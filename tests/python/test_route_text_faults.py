"""The text roads of route_and_compress say what they dropped and keep what
they show intact: the log marker counts only the lines it omits and is never
missing, the diff summary counts every file, a hunk ends where its header
says, compiler and linter output takes the log road, and the text crusher
names how many units it dropped. Fixtures are small texts shaped like the
output of real tools."""

import re

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from nolvex._core import route_and_compress as rc

from test_route_logs import level_of

MARKER_RE = re.compile(r"\[(\d+) lines omitted(?:: ([^\]]+))?\]")
UNITS_RE = re.compile(r"\[(\d+) of (\d+) units omitted\]")
SUMMARY_RE = re.compile(
    r"\[(\d+) files changed, \+(\d+) -(\d+) lines(?:, (\d+) hunks omitted)?(?:, (\d+) files omitted)?\]")
RETRIEVAL_RE = re.compile(r"\[(\d+) lines compressed to (\d+)\. Retrieve full diff: hash=[0-9a-f]{24}\]")
LABELS = ("ERROR", "FAIL", "WARN", "INFO")


def join(parts):
    return "\n".join(parts)


def stamp(i):
    return "2024-05-01 10:%02d:%02d" % (i // 60 % 60, i % 60)


def marker_counts(marker):
    """The marker's total and its counts by label."""
    m = MARKER_RE.fullmatch(marker)
    assert m, marker
    counts = {}
    for part in (m.group(2) or "").split(", ") if m.group(2) else []:
        count, label = part.split(" ")
        counts[label] = int(count)
    return int(m.group(1)), counts


def omitted_lines(given_lines, kept):
    """The input lines the output left out, kept lines matched in order."""
    rest, pos = [], 0
    for line in kept:
        at = given_lines.index(line, pos)
        rest += given_lines[pos:at]
        pos = at + 1
    return rest + given_lines[pos:]


def check_log_output(text, out):
    """Every output line is an input line, in order, or the one marker at the
    end; the marker counts what it left out, level by level."""
    given_lines = text.split("\n")
    *kept, marker = out.split("\n")
    left_out = omitted_lines(given_lines, kept)   # raises when a kept line is no input line
    total, counts = marker_counts(marker)
    assert total == len(left_out) == len(given_lines) - len(kept)
    by_level = {label: sum(1 for line in left_out if level_of(line) == label) for label in LABELS}
    assert counts == {label: c for label, c in by_level.items() if c}
    assert sum(counts.values()) <= total
    return kept, counts


# ---- the log marker counts what it omitted ---------------------------------------------------


def service_log(n=200, errors=(60, 140)):
    lines = ["%s INFO GET /api/orders/%d 200 in %d ms" % (stamp(i), i, 20 + i % 17) for i in range(n)]
    for i in errors:
        lines[i] = "%s ERROR GET /api/orders/%d 500: connection reset by peer" % (stamp(i), i)
    return lines


def rustc_warnings():
    # Twelve warnings share one key (the text before their first ":"), so one
    # is kept and eleven are counted.
    lines = ["   Compiling crate_%02d v0.1.0 (/build/crate_%02d)" % (i, i) for i in range(60)]
    for i in range(12):
        lines[4 + 5 * i] = "warning: unused variable: `x%d`" % i
    return lines


def pytest_failures():
    # pytest -rA: the short test summary, one line per test.
    lines = ["PASSED tests/test_api.py::test_case_%02d" % i for i in range(60)]
    for i in (20, 21, 22, 40):
        lines[i] = "FAILED tests/test_api.py::test_case_%02d - AssertionError: assert 500 == 200" % i
    lines.append("=========== 4 failed, 56 passed in 3.21s ===========")
    return lines


MARKER_CASES = [
    # Both errors are shown, so only the info lines are counted.
    ("service log with two errors shown", service_log(), 10, {"INFO": 190}),
    ("warnings that share a key", rustc_warnings(), None, {"WARN": 11}),
    ("failed tests all shown", pytest_failures(), None, {}),
]


@pytest.mark.parametrize("name,lines,kept_count,counts", MARKER_CASES, ids=[c[0] for c in MARKER_CASES])
def test_log_marker_counts_only_omitted_lines(name, lines, kept_count, counts):
    text = join(lines)
    out = rc(text)
    kept, got = check_log_output(text, out)
    assert got == counts
    if kept_count is not None:
        assert len(kept) == kept_count
    # What the marker does not count is shown.
    for label in LABELS:
        if label not in counts:
            assert not [x for x in omitted_lines(lines, kept) if level_of(x) == label]


def test_log_marker_for_two_errors_in_two_hundred_lines():
    lines = service_log()
    assert rc(join(lines)) == join(lines[57:64] + lines[137:139] + [lines[140], "[190 lines omitted: 190 INFO]"])


# ---- a log is never cut without a marker -----------------------------------------------------


def debug_log():
    lines = ["%s DEBUG cache lookup key=user:%d hit=%s" % (stamp(i), i, i % 3 == 0) for i in range(120)]
    lines[70] = "--- reloading configuration ---"
    return lines


def heartbeat_with_error():
    lines = ["%s worker heartbeat ok" % stamp(i) for i in range(60)]
    lines[30] = "%s ERROR worker crashed: exit code 137" % stamp(30)
    return lines


def trace_log():
    lines = ["%s DEBUG poll %d" % (stamp(i), i) for i in range(80)]
    lines[40:40] = ["Traceback (most recent call last):", '  File "/srv/app/poll.py", line 9, in run',
                    "    fetch()", "TimeoutError: timed out"]
    return lines


def quiet_log():
    return ["%s worker heartbeat ok" % stamp(i) for i in range(60)]


BARE_MARKER_CASES = [
    ("debug log around a separator", debug_log(), join(debug_log()[67:74] + ["[113 lines omitted]"])),
    ("heartbeats around a crash", heartbeat_with_error(), join(heartbeat_with_error()[27:34] + ["[53 lines omitted]"])),
    ("debug lines around a traceback", trace_log(), join(trace_log()[37:47] + ["[74 lines omitted]"])),
    ("heartbeats with nothing to keep", quiet_log(), "[60 lines omitted]"),
]


@pytest.mark.parametrize("name,lines,expected", BARE_MARKER_CASES, ids=[c[0] for c in BARE_MARKER_CASES])
def test_a_cut_log_always_ends_in_a_marker(name, lines, expected):
    out = rc(join(lines))
    assert out == expected
    check_log_output(join(lines), out)


# ---- properties of the log road --------------------------------------------------------------

LOG_WORDS = ["ERROR", "error:", "FATAL", "FAILED", "failed", "WARNING", "warn", "INFO", "DEBUG", "TRACE",
             "request", "served", "cache", "user", "=", "ok", "x1", "ERRORS", "error_count"]
log_line = st.one_of(
    st.builds(lambda i, words: "%s %s" % (stamp(i), " ".join(words)),
              st.integers(0, 3599), st.lists(st.sampled_from(LOG_WORDS), max_size=6)),
    st.sampled_from(["Traceback (most recent call last):", '  File "/app/x.py", line 3, in f', "    f()",
                     "ValueError: bad", "    at com.example.Main.run(Main.java:10)", "===== 3 failed =====",
                     "Total time: 2.1s", "", "\r", "Build failed"]),
)


@settings(deadline=None, max_examples=150, suppress_health_check=[HealthCheck.too_slow])
@given(st.lists(log_line, min_size=50, max_size=300), st.sampled_from(["", "\r"]))
def test_log_output_lines_are_input_lines_or_the_marker(lines, cr):
    lines = [x + cr for x in lines]
    # A date on the first line keeps the text past the floor and on the log road.
    lines[0] = "%s INFO build started for the nightly pipeline of the service %s" % (stamp(0), "x" * 400)
    text = join(lines)
    out = rc(text)
    if out == text:
        return
    check_log_output(text, out)


# ---- the diff summary counts every file -------------------------------------------------------


def small_file(i, changes):
    name = "src/handlers/h%02d.py" % i
    body = [" import logging"] + ["+LIMIT_%d = %d" % (k, k) for k in range(changes)]
    return ["diff --git a/%s b/%s" % (name, name), "index 1111111..2222222 100644", "--- a/" + name,
            "+++ b/" + name, "@@ -1 +1,%d @@" % (changes + 1)] + body


def long_file(hunks=11):
    name = "src/settings.py"
    out = ["diff --git a/%s b/%s" % (name, name), "--- a/" + name, "+++ b/" + name]
    for h in range(hunks):
        out += ["@@ -%d,3 +%d,3 @@" % (10 * h + 1, 10 * h + 1), " a = %d" % h, "-b = 1", "+b = 2", " c = %d" % h]
    return out


def summary_of(lines):
    out = rc(join(lines)).split("\n")
    line = out[-2] if RETRIEVAL_RE.fullmatch(out[-1]) else out[-1]
    assert SUMMARY_RE.fullmatch(line), line
    return line, out


SUMMARY_CASES = [
    ("25 files, 5 left out", [x for i in range(25) for x in small_file(i, 1 + i % 5)],
     "[25 files changed, +75 -0 lines, 5 files omitted]"),
    ("20 files, none left out", [x for i in range(20) for x in small_file(i, 3)], "[20 files changed, +60 -0 lines]"),
    ("hunks and files left out", long_file() + [x for i in range(24) for x in small_file(i, 1)],
     "[25 files changed, +35 -11 lines, 1 hunks omitted, 5 files omitted]"),
]


@pytest.mark.parametrize("name,lines,summary", SUMMARY_CASES, ids=[c[0] for c in SUMMARY_CASES])
def test_diff_summary_counts_every_file(name, lines, summary):
    line, out = summary_of(lines)
    assert line == summary
    kept_files = [x for x in out if x.startswith("diff --git ")]
    assert len(kept_files) == min(20, sum(1 for x in lines if x.startswith("diff --git ")))


# ---- a hunk ends where its header says ------------------------------------------------------

CTX = [" column_%02d INT," % i for i in range(44)]


def sql_comment_diff():
    head = ["diff --git a/db/schema.sql b/db/schema.sql", "index 3f2a1b0..9c8d7e6 100644",
            "--- a/db/schema.sql", "+++ b/db/schema.sql", "@@ -1,46 +1,45 @@ CREATE TABLE orders ("]
    body = CTX[:22] + ["-- a/legacy_orders is gone since v3", "--- a/legacy note kept for the audit"] + \
        ["+-- orders replaces legacy_orders"] + CTX[22:]
    return head + body


def sql_comment_expected():
    d = sql_comment_diff()
    # The comment lines are a removed and an added line: shown and counted,
    # and the file's own old-file line stands.
    return join(d[:1] + d[2:5] + d[25:32] + ["[1 files changed, +1 -2 lines]",
                                             "[52 lines compressed to 12. Retrieve full diff: hash=%s]"])


def ci_log_with_diff():
    pre = ["%s ##[group]Run black --check --diff ." % stamp(0), "%s would reformat app/views.py" % stamp(1)]
    diff = ["diff --git a/app/views.py b/app/views.py", "--- a/app/views.py", "+++ b/app/views.py",
            "@@ -1,41 +1,41 @@"] + [" def view_%02d(request): pass" % i for i in range(20)] + \
        ["-x = {'a':1}", "+x = {'a': 1}"] + [" def view_%02d(request): pass" % i for i in range(20, 40)]
    post = ["%s Oh no! 1 file would be reformatted." % stamp(2),
            "%s ERROR: formatting check failed for app/views.py" % stamp(3),
            "%s FATAL: job lint failed with exit code 1" % stamp(4), "%s ##[endgroup]" % stamp(5)]
    return pre, diff, post


def ci_expected():
    pre, diff, post = ci_log_with_diff()
    return join(pre + diff[:4] + diff[22:28] + post + ["[1 files changed, +1 -1 lines]",
                                                       "[52 lines compressed to 17. Retrieve full diff: hash=%s]"])


def one_line_hunks():
    # "@@ -3 +3 @@" promises one old and one new line; the merge's header one
    # per parent and one for the result.
    d = ["diff --git a/VERSION b/VERSION", "--- a/VERSION", "+++ b/VERSION", "@@ -3 +3 @@", "-1.4.1", "+1.4.2",
         "diff --cc CHANGES.md", "@@@ -1,1 -1,1 +1,2 @@@", "  ## Changes", "++- fixed the release script"]
    tail = ["Running release checks for version %d.%d" % (1, i) for i in range(44)]
    return d + tail


CUT_CASES = [
    ("a removed SQL comment that looks like an old-file line", sql_comment_diff(), sql_comment_expected()),
    ("a CI log that prints a diff and goes on", [x for part in ci_log_with_diff() for x in part], ci_expected()),
    ("headers without counts and a merge's header", one_line_hunks(),
     join(one_line_hunks() + ["[2 files changed, +2 -1 lines]"])),
]


@pytest.mark.parametrize("name,lines,expected", CUT_CASES, ids=[c[0] for c in CUT_CASES])
def test_hunks_end_where_their_headers_say(name, lines, expected):
    out = rc(join(lines))
    if RETRIEVAL_RE.fullmatch(out.split("\n")[-1]):
        expected %= out.split("hash=")[1][:24]
    assert out == expected


def test_text_after_a_dropped_file_is_kept():
    # 21 files: the last, the smallest, is cut; the log after it stays.
    files = [x for i in range(21) for x in small_file(i, 2 if i < 20 else 1)]
    tail = ["%s ERROR: 21 files differ from the generated code" % stamp(9)]
    line, out = summary_of(files + tail)
    assert line == "[21 files changed, +41 -0 lines, 1 files omitted]"
    assert out[out.index(line) - 1] == tail[0]
    assert "diff --git a/src/handlers/h20.py b/src/handlers/h20.py" not in out


# ---- compiler and linter lines are log lines --------------------------------------------------


def mypy_output():
    lines = ["app/models/order_%d.py:%d: error: Incompatible return value type (got \"str\", expected \"int\")"
             "  [return-value]" % (i % 6, 12 + 7 * i) for i in range(60)]
    lines[30] = "app/models/order_0.py:222: note: Revealed type is \"builtins.str\""
    return lines + ["Found 59 errors in 6 files (checked 48 source files)"]


def gcc_output():
    lines = []
    for i in range(20):
        lines += ["src/lparser.c:%d:%d: warning: ISO C90 forbids mixed declarations and code" % (100 + i, 5),
                  "src/lparser.c:%d:%d: note: in expansion of macro 'luaM_new'" % (100 + i, 9),
                  "src/lcode.c:%d:3: error: 'for' loop initial declarations are only allowed in C99 mode" % (40 + i)]
    return lines


def grep_output():
    return ["src/server/handler_%d.go:%d:\tif err != nil { return fmt.Errorf(\"read %d: %%w\", err) }" % (i % 4, 10 + i, i)
            for i in range(60)]


ROAD_CASES = [
    ("mypy-style type-checker output", mypy_output(), "log"),
    ("gcc without caret lines", gcc_output(), "log"),
    ("grep -n over sources stays search output", grep_output(), "text"),
]


@pytest.mark.parametrize("name,lines,road", ROAD_CASES, ids=[c[0] for c in ROAD_CASES])
def test_compiler_and_linter_lines_take_the_log_road(name, lines, road):
    text = join(lines)
    out = rc(text)
    last = out.split("\n")[-1]
    if road == "log":
        kept, _ = check_log_output(text, out)
        # The errors rank first, so they fill what is kept.
        assert kept and all(level_of(x) == "ERROR" for x in kept)
    else:
        assert UNITS_RE.fullmatch(last), last


def test_sixty_type_errors_are_counted():
    out = rc(join(mypy_output()))
    # Ten errors shown; the note and the closing count carry no level word.
    assert marker_counts(out.split("\n")[-1]) == (51, {"ERROR": 49})


# ---- the text crusher says what it dropped ----------------------------------------------------

MAN_PAGE = """GREP(1)                          User Commands                         GREP(1)

NAME
       grep - print lines that match patterns

SYNOPSIS
       grep [OPTION...] PATTERNS [FILE...]
       grep [OPTION...] -e PATTERNS ... [FILE...]

DESCRIPTION
       grep searches for PATTERNS in each FILE. PATTERNS is one or more patterns separated by newline
       characters, and grep prints each line that matches a pattern. Typically PATTERNS should be quoted
       when grep is used in a shell command.

       A FILE of "-" stands for standard input. If no FILE is given, recursive searches examine the
       working directory, and nonrecursive searches read standard input.

OPTIONS
   Generic Program Information
       --help Output a usage message and exit.

       -V, --version
              Output the version number of grep and exit.

EXIT STATUS
       Normally the exit status is 0 if a line is selected, 1 if no lines were selected, and 2 if an
       error occurred. However, if the -q or --quiet or --silent is used and a line is selected, the
       exit status is 0 even if an error occurred.
"""

SOURCE = "\n".join(
    ["def handler_%d(event, context):" % i + "\n    return {\"status\": %d, \"body\": event[\"body\"]}" % (200 + i)
     for i in range(12)])

PROSE = " ".join("Sentence %s of the release notes explains one change to the build." % w
                 for w in ("one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"))

WHITE_SPACE = set("\t\n\x0b\x0c\r \x85\xa0\u1680\u2028\u2029\u202f\u205f\u3000") | {
    chr(c) for c in range(0x2000, 0x200B)}


def units_of(text):
    """The crusher's units: trimmed lines cut at white space after ".", "!" or "?"."""
    units = []
    for line in text.split("\n"):
        piece, after_mark = "", False
        for ch in line.strip("".join(WHITE_SPACE)):
            if after_mark and ch in WHITE_SPACE:
                units.append(piece)
                piece, after_mark = "", False
            else:
                piece += ch
                after_mark = ch in ".!?"
        units.append(piece)
    return [u.strip("".join(WHITE_SPACE)) for u in units if u.strip("".join(WHITE_SPACE))]


TEXT_CASES = [
    ("man page excerpt", MAN_PAGE),
    ("source file", SOURCE),
    ("plain prose", PROSE),
    ("grep output", join(grep_output())),
]


@pytest.mark.parametrize("name,text", TEXT_CASES, ids=[c[0] for c in TEXT_CASES])
def test_text_crusher_says_what_it_dropped(name, text):
    out = rc(text).split("\n")
    m = UNITS_RE.fullmatch(out[-1])
    assert m, out[-1]
    units = units_of(text)
    kept = out[:-1]
    assert int(m.group(2)) == len(units)
    assert int(m.group(1)) == len(units) - len(kept) > 0
    # The kept units are units of the text, in its order.
    pos = 0
    for unit in kept:
        pos = units.index(unit, pos) + 1


def test_text_with_nothing_dropped_has_no_marker():
    # The long first unit ranks last and fits the budget left after the short
    # ones, so every unit is kept and nothing is marked.
    text = " ".join(["z" * 600] + ["Step %d done ok." % i for i in range(6)])
    assert rc(text) == "\n".join(units_of(text))
