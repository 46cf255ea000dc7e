"""The log road of route_and_compress: constructed logs with outputs worked out
by hand, and real tool output (small excerpts under fixtures/logs) checked
against a plain Python reading of the line-selection rules."""

import pathlib
import re
import zlib

import pytest

from nolvex._core import route_and_compress as rc

FIXTURES = pathlib.Path(__file__).parent / "fixtures" / "logs"
MARKER_RE = re.compile(r"\[(\d+) lines omitted(?:: ([^\]]+))?\]")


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


# ---- a plain reading of the selection rules, for real logs ----------------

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
LEVEL_SCORE = {"ERROR": 1.0, "FAIL": 1.0, "WARN": 0.5, "INFO": 0.1, "DEBUG": 0.05, "TRACE": 0.02, None: 0.1}
WHITE_SPACE = set("\t\n\x0b\x0c\r \x85\xa0\u1680\u2028\u2029\u202f\u205f\u3000") | {
    chr(c) for c in range(0x2000, 0x200B)}


def ident(ch):
    return ch.isascii() and (ch.isalnum() or ch == "_")


def level_of(line):
    for m in LEVEL_RE.finditer(line):
        s, e = m.span()
        if (s == 0 or not ident(line[s - 1])) and (e == len(line) or not ident(line[e])):
            return LEVEL_OF[m.group()]
    return None


def lstrip_ws(s):
    i = 0
    while i < len(s) and s[i] in WHITE_SPACE:
        i += 1
    return s[i:]


def is_summary(line):
    if line.startswith(("===", "---")):
        return True
    m = re.match(r"[0-9]+ ", line)
    if m and line[m.end():].startswith(("passed", "failed", "skipped", "error", "warning")):
        return True
    for p in ("Test ", "Tests ", "Tests:", "Test:", "Suite ", "Suites ", "Suites:", "Suite:"):
        if line.startswith(p):
            rest = lstrip_ws(line[len(p):])
            return rest[:1].isascii() and rest[:1].isdigit()
    if line.startswith(("TOTAL", "Total", "Summary")):
        return True
    return line.startswith(("Build", "Compile", "Test")) and any(w in line for w in ("succeeded", "failed", "complete"))


LINE_COL = re.compile(r":[0-9]+:[0-9]")


def trace_start(line):
    t = lstrip_ws(line)
    if t.startswith("Traceback (most recent call last)"):
        return "py"
    if t.startswith('File "') and '", line ' in t and t[-1:].isascii() and t[-1:].isdigit():
        return "py"
    if t.startswith("at ") and "(" in t:
        if ")" in t and LINE_COL.search(t):
            return "js"
        name = t[3:t.index("(")]
        if name and re.fullmatch(r"[A-Za-z0-9$._]+", name):
            return "java"
    if t.startswith("--> ") and LINE_COL.search(t):
        return "cc"
    if re.match(r"[0-9]+: *0x[0-9a-fA-F]", t):
        return "native"
    return None


def continues(kind, line):
    if line == "":
        return True
    t = lstrip_ws(line)
    if kind == "py":
        return (line[0] in " \t" or t.startswith(("Traceback", "File ", "During handling", "The above exception"))
                or t[:1].isupper())
    if kind in ("js", "java"):
        return t.startswith("at ")
    if kind == "cc":
        return t.startswith("--> ")
    return t[:1].isascii() and t[:1].isdigit()


def classify(lines):
    out, kind, length = [], None, 0
    for i, line in enumerate(lines):
        if kind is not None and length < 20 and continues(kind, line):
            length += 1
            in_trace = True
        else:
            kind = trace_start(line)
            length = 1 if kind else 0
            in_trace = kind is not None
        lvl, summ = level_of(line), is_summary(line)
        score = min((0.3 if in_trace else 0.0) + LEVEL_SCORE[lvl] + (0.4 if summ else 0.0), 1.0)
        out.append(dict(i=i, level=lvl, summary=summ, trace=in_trace, score=score))
    return out


def by_score(rec):
    return (-rec["score"], rec["i"])


def select(bucket, limit):
    if len(bucket) <= limit:
        return [r["i"] for r in bucket]
    taken = [bucket[0]["i"]]
    if bucket[-1]["i"] not in taken:
        taken.append(bucket[-1]["i"])
    rest = sorted((r for r in bucket if r["i"] not in taken), key=by_score)
    return taken + [r["i"] for r in rest[:max(0, limit - len(taken))]]


def warning_key(text):
    cuts = [p for p in (text.find(":"), text.find("=")) if p >= 0]
    if not cuts:
        return text
    head, tail = text[:min(cuts)], text[min(cuts):]
    tail = re.sub(r"0x[0-9a-fA-F]+", "ADDR", tail)
    tail = re.sub(r"\d+", "N", tail)
    return head + re.sub(r"/[\w/]+/", "/PATH/", tail)


def keep_count(lines):
    # Real logs are varied, so the count is 10 or 12 by how the head and the
    # whole compress; zlib's own level 1 stands in for the tuned encoder.
    def ratio(t):
        b = t.encode()
        return len(zlib.compress(b, 1)) / len(b) if b else 1.0
    gap = abs(ratio(join(lines)) - ratio(join(lines[:10])))
    return [10, 12] if abs(gap - 0.15) < 0.01 else [12 if gap > 0.15 else 10]


def model(text, k):
    lines = text.split("\n")  # only "\n" ends a line
    n = len(lines)
    recs = classify(lines)
    kept = set(select([r for r in recs if r["level"] == "ERROR"], 10))
    kept |= set(select([r for r in recs if r["level"] == "FAIL"], 10))
    seen, warns = set(), []
    for r in recs:
        if r["level"] == "WARN":
            key = warning_key(lines[r["i"]])
            if key not in seen:
                seen.add(key)
                warns.append(r["i"])
    kept |= set(warns[:5])
    groups = []
    for r in recs:
        if r["trace"]:
            if groups and groups[-1][-1] == r["i"] - 1:
                groups[-1].append(r["i"])
            else:
                groups.append([r["i"]])
    for g in groups[:3]:
        kept |= set(g[:20])
    kept |= {r["i"] for r in recs if r["summary"]}
    kept |= {j for i in kept for j in range(max(0, i - 3), min(n, i + 4))}
    if len(kept) > k:
        kept = {r["i"] for r in sorted((recs[i] for i in kept), key=by_score)[:k]}
    out = [lines[i] for i in sorted(kept)]
    parts = ["%d %s" % (c, lvl) for lvl in ("ERROR", "FAIL", "WARN", "INFO")
             if (c := sum(1 for r in recs if r["level"] == lvl and r["i"] not in kept))]
    if n > len(kept):
        out.append("[%d lines omitted%s]" % (n - len(kept), ": " + ", ".join(parts) if parts else ""))
    return join(out)


REAL = sorted(p.name for p in FIXTURES.glob("*.log"))


@pytest.mark.parametrize("name", REAL)
def test_real_logs_keep_what_the_rules_pick(name):
    text = (FIXTURES / name).read_bytes().decode("utf-8")
    out = rc(text)
    assert out in [model(text, k) for k in keep_count(text.split("\n"))]

    lines = text.split("\n")
    kept, marker = out.split("\n")[:-1], out.split("\n")[-1]
    # Kept lines are input lines, in input order, within the keep count.
    pos = 0
    for line in kept:
        pos = lines.index(line, pos) + 1
    assert len(kept) <= 12
    m = MARKER_RE.fullmatch(marker)
    assert m and int(m.group(1)) == len(lines) - len(kept)


def test_real_log_with_crlf_line_ends():
    text = (FIXTURES / "make_gxx_errors.log").read_bytes().decode("utf-8").replace("\n", "\r\n")
    out = rc(text)
    *kept, marker = out.split("\n")
    assert kept and all(line.endswith("\r") for line in kept)
    assert MARKER_RE.fullmatch(marker)
