"""The log road of route_and_compress: constructed logs with outputs worked out
by hand, and real tool output (small excerpts under fixtures/logs) with the
exact lines each keeps."""

import pathlib
import re

import pytest

from nolvex._core import route_and_compress as rc

FIXTURES = pathlib.Path(__file__).parent / "fixtures" / "logs"


def join(parts):
    return "\n".join(parts)


# ---- constructed cases -----------------------------------------------------


def heartbeat(n, suffix=""):
    return ["2024-05-01 10:00:%02d worker heartbeat ok%s" % (i % 60, suffix) for i in range(n)]


def mixed_log():
    lines = ["2024-05-01 10:%02d:%02d INFO processed batch %d in %d ms" % (i // 60, i % 60, i, 40 + (i * 7) % 23)
             for i in range(72)]
    lines[10] = "2024-05-01 10:00:10 WARNING cache miss for key user:1234"
    lines[12] = "2024-05-01 10:00:12 WARNING cache miss for key user:5678"
    lines[14] = "2024-05-01 10:00:14 WARNING slow query took 1532ms on /var/lib/db/main/"
    lines[40] = "2024-05-01 10:00:40 WARNING slow query took 2001ms on /var/lib/db/replica/"
    lines[25] = "2024-05-01 10:00:25 ERROR batch 25 failed"
    lines[26:26] = ["Traceback (most recent call last):", '  File "/app/worker.py", line 42, in run',
                    "    result = handler(payload)", '  File "/app/handlers.py", line 17, in handler',
                    '    return int(payload["count"])',
                    "ValueError: invalid literal for int() with base 10: 'abc'"]
    lines += ["=== run finished: 77 ok, 1 failed ===", "Total time: 81.2s"]
    return lines


def constructed_cases():
    crlf = heartbeat(60, "\r")
    crlf[30] = "2024-05-01 10:00:30 ERROR worker crashed: exit code 137\r"
    yield "crlf lines keep their carriage return", join(crlf), join(crlf[27:34]) + "\n[53 lines omitted]"

    short = heartbeat(49)
    short[24] = "2024-05-01 10:00:24 ERROR worker crashed: exit code 137"
    yield "49 lines stay as they are", join(short), join(short)
    yield "a final newline makes the 50th line", join(short) + "\n", \
        join(short[21:28]) + "\n[43 lines omitted]"

    mixed = mixed_log()
    kept = [mixed[i] for i in (10, 12, 14, 25, 26, 27, 28, 29, 78, 79)]
    yield "trace, deduplicated warnings, summaries, cut to ten", join(mixed) + "\n", \
        join(kept + ["[71 lines omitted: 1 WARN, 67 INFO]"])

    tests = ["2024-05-01 10:00:%02d test_case_%02d ... ok" % (i, i) for i in range(56)]
    tests[17] = "2024-05-01 10:00:17 test_case_17 ... FAILED"
    yield "FAILED is a whole level word", join(tests), join(tests[14:21]) + "\n[49 lines omitted]"

    quiet = heartbeat(60)
    yield "a log with nothing to keep leaves the marker", join(quiet), "[60 lines omitted]"
    info = [q.replace(" worker", " INFO worker") for q in quiet]
    yield "info lines leave only the marker", join(info), "[60 lines omitted: 60 INFO]"


CONSTRUCTED = list(constructed_cases())


@pytest.mark.parametrize("name,text,expected", CONSTRUCTED, ids=[c[0] for c in CONSTRUCTED])
def test_constructed_logs(name, text, expected):
    assert rc(text) == expected


# ---- level words, as other tests read them ---------------------------------

LEVELS = {
    "ERROR": ["ERROR", "error", "Error", "FATAL", "fatal", "Fatal", "CRITICAL", "critical"],
    "FAIL": ["FAIL", "FAILED", "fail", "failed", "Fail", "Failed"],
    "WARN": ["WARN", "WARNING", "warn", "warning", "Warn", "Warning"],
    "INFO": ["INFO", "info", "Info"],
    "DEBUG": ["DEBUG", "debug", "Debug"],
    "TRACE": ["TRACE", "trace", "Trace"],
}
LEVEL_OF = {w: lvl for lvl, words in LEVELS.items() for w in words}
# Longest first, so that at each position the longest word wins.
LEVEL_RE = re.compile("|".join(sorted(LEVEL_OF, key=len, reverse=True)))


def ident(ch):
    return ch.isascii() and (ch.isalnum() or ch == "_")


def level_of(line):
    for m in LEVEL_RE.finditer(line):
        s, e = m.span()
        if (s == 0 or not ident(line[s - 1])) and (e == len(line) or not ident(line[e])):
            return LEVEL_OF[m.group()]
    return None


# ---- real tool output --------------------------------------------------------

# Per fixture, the input lines kept (numbered from 0) and the marker after them.
REAL = {
    "ci_iso_timestamps.log": ([7, 12, 15, 19, 29, 52, 53, 54, 55, 58], "[50 lines omitted: 2 WARN, 1 INFO]"),
    "make_gxx_errors.log": ([3, 8, 11, 15, 21, 25, 34, 37, 44, 51], "[44 lines omitted: 2 WARN]"),
    "pytest_rA_native.log": ([0, 8, 77, 80, 82, 85, 88, 91, 94, 97, 124, 125],
                             "[115 lines omitted: 1 WARN, 13 INFO]"),
    "python_traceback.log": ([24, 25, 26, 27, 28, 29, 34, 43, 44, 45], "[53 lines omitted: 13 INFO]"),
}


def test_every_real_log_has_its_expected_output():
    assert sorted(REAL) == sorted(p.name for p in FIXTURES.glob("*.log"))


@pytest.mark.parametrize("name,crlf", [(name, False) for name in REAL] + [("make_gxx_errors.log", True)])
def test_real_logs_keep_exactly_the_expected_lines(name, crlf):
    text = (FIXTURES / name).read_bytes().decode("utf-8")
    if crlf:
        text = text.replace("\n", "\r\n")
    kept, marker = REAL[name]
    lines = text.split("\n")  # only "\n" ends a line; a "\r" stays on the kept line
    assert rc(text) == join([lines[i] for i in kept] + [marker])
