"""route_and_compress: the length floor, the choice of road, HTML passthrough,
the JSON-array test, and the text crusher's output."""

import json

import pytest

from nolvex._core import route_and_compress as rc

SENTENCES = [
    "The service started at noon on Monday.",
    "Operators watched the main dashboard closely.",
    "Nothing unusual happened during the first hour.",
    "Then the HTTP latency rose to 12 seconds within minutes.",
    "The team opened an incident ticket right away.",
    "Engineers traced it to a change in config.yaml last week.",
    "A rollback fixed the problem quickly.",
    "Everyone went home after the review meeting.",
    "The postmortem is scheduled for Friday morning.",
    "Nobody was paged twice.",
]
BASE = " ".join(SENTENCES[:5]) + "\n" + " ".join(SENTENCES[5:]) + "\n"
T511 = BASE + " " * (511 - len(BASE.encode()))
T512 = T511 + " "
CRUSHED_512 = "\n".join([SENTENCES[3]] + SENTENCES[5:] + ["[4 of 10 units omitted]"])


def padded(text, size):
    return text + " " * (size - len(text.encode()))


def prose(i):
    return f"Paragraph {i} of the report describes one more quiet afternoon. It ends here."


def lines_of(rule=0, errors=0, plain=0):
    """Ten-odd lines: `rule` rule lines, `errors` error lines, `plain` prose lines."""
    out = [f"ERROR step {i} broke while copying the build artefacts" for i in range(errors)]
    out += ["=" * 60] * rule
    out += [prose(i) for i in range(plain)]
    return "\n".join(out)


def changed(text):
    return rc(text) != text


# -- the length floor and empty texts ---------------------------------------------------------

SHORT_JSON = padded('[{"b": 1, "a": 2}]', 511)
SHORT_DIFF = padded("diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n-a\n+b\n", 511)


@pytest.mark.parametrize(
    "text",
    [T511, SHORT_JSON, SHORT_DIFF, "", "x", " " * 600, "\u3000" * 300],
    ids=["text-511", "json-511", "diff-511", "empty", "one-char", "600-spaces", "ideographic-spaces"],
)
def test_unchanged_below_the_floor_or_without_units(text):
    assert rc(text) == text


def test_the_floor_counts_bytes():
    assert rc(T512) == CRUSHED_512
    assert rc(padded('[{"b": 1, "a": 2}]', 512)) == '[{"a":2,"b":1}]'
    # 512 bytes in far fewer characters are routed too.
    # (240 bytes, so the string stays below the walker's offload length.)
    wide = padded('[{"b": "' + "\u00e9" * 120 + '", "a": 2}]', 512)
    assert len(wide) < 512
    assert rc(wide) == '[{"a":2,"b":"' + "\u00e9" * 120 + '"}]'


# -- the JSON-array test ------------------------------------------------------------------------

ROWS_X = "x" * 140
JSON_ROWS = "  [ " + ",\n  ".join(
    '{"zeta": %s, "alpha": "row%d-%s", "mid": 2.50, "exp": 1E3}' % ("-0" if i == 0 else i, i, ROWS_X)
    for i in range(3)
) + " ]\n"
JSON_COMPACT = "[" + ",".join(
    '{"alpha":"row%d-%s","exp":1000.0,"mid":2.5,"zeta":%s}' % (i, ROWS_X, "-0.0" if i == 0 else i) for i in range(3)
) + "]"
COMPACT_PADDED = "   " + JSON_COMPACT + "\n\n"


@pytest.mark.parametrize(
    "text, expected",
    [
        (JSON_ROWS, JSON_COMPACT),
        (COMPACT_PADDED, COMPACT_PADDED),  # already compact: the reference is the trimmed text
        ("   " + JSON_COMPACT.replace(",", ", ", 1) + "\n", JSON_COMPACT),
        ("\f" + JSON_ROWS, "\f" + JSON_ROWS),  # Unicode but not JSON white space: no detector runs
        ("\u00a0" + JSON_ROWS, "\u00a0" + JSON_ROWS),
        ("[ " * 127 + "] " * 127 + "    ", "[" * 127 + "]" * 127),
        ("[ " * 128 + "] " * 128, "[ " * 128 + "] " * 128),  # too deep: plain text of one unit
    ],
    ids=["rewritten", "compact-padded", "one-space", "form-feed", "no-break-space", "depth-127", "depth-128"],
)
def test_json_road(text, expected):
    assert rc(text) == expected


def test_a_json_object_takes_the_json_road():
    obj = "{" + ", ".join('"k%d": "Value %d is here. It is fine."' % (i, i) for i in range(20)) + "}"
    out = rc(obj)
    assert out != obj and out.startswith("{\"k0\"")
    assert json.loads(out)  # still a JSON document


def test_a_bracketed_log_line_is_not_json():
    log = "\n".join("[10:00:%02d] worker %d finished its batch without trouble" % (i, i) for i in range(12))
    assert log.startswith("[")
    assert rc(log) == log  # a short log: the log road leaves it


# -- HTML ---------------------------------------------------------------------------------------

DIVS = "".join("<div>Paragraph %d tells a story. It has two sentences.</div>\n" % i for i in range(8))
HTML = "\n  <!DOCTYPE html>\n<body>\n" + DIVS + "</body>\n"
NOT_HTML = "x <!DOCTYPE html>\n<body>\n" + DIVS + "</body>\n"
LONG_HTML = "<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n" + "<p>Some text. More text.</p>\n" * 400


@pytest.mark.parametrize("text", [HTML, LONG_HTML], ids=["doctype-after-space", "long-page"])
def test_html_comes_back_unchanged(text):
    assert rc(text) == text


def test_doctype_must_open_the_sample():
    assert rc(NOT_HTML) == "\n".join(
        ["x <!DOCTYPE html>"]
        + ["<div>Paragraph %d tells a story." % i for i in range(1, 8)]
        + ["It has two sentences.</div>", "[10 of 19 units omitted]"]
    )


def test_div_fragment_is_not_html():
    fragment = "".join("<div>Item %d is listed. It is done.</div>\n" % i for i in range(30))
    assert changed(fragment)


# -- detection thresholds, seen through the road taken ------------------------------------------
# A log of fewer than 50 lines leaves the log road unchanged, while plain text of six
# or more sentences is crushed, so "unchanged" here means the log road.


@pytest.mark.parametrize(
    "text, is_log",
    [
        (lines_of(rule=4, plain=6), True),  # 4 of 10: confidence 0.5
        (lines_of(rule=2, errors=1, plain=7), False),  # 3 of 10, one error: just below 0.5
        (lines_of(rule=1, errors=2, plain=7), True),  # 3 of 10, two errors
        (lines_of(rule=4, plain=6).replace("\n", "\r\n"), True),
        (lines_of(plain=10), False),
    ],
    ids=["4-of-10", "3-of-10-e1", "3-of-10-e2", "crlf", "prose"],
)
def test_log_thresholds(text, is_log):
    assert len(text.encode()) >= 512
    assert (rc(text) == text) is is_log


HIT = "src/server/handler.go:12:\tif err != nil { return err }"


@pytest.mark.parametrize(
    "lines, expected",
    [
        ([HIT, prose(1), prose(2)] * 3, "search"),  # 1 of 3
        ([HIT] + lines_of(errors=2, plain=5).split("\n"), "log"),  # 1 of 8
    ],
    ids=["1-of-3", "1-of-8-then-log"],
)
def test_search_result_share(lines, expected):
    text = "\n".join(lines)
    assert len(text.encode()) >= 512
    assert (rc(text) == text) is (expected == "log")


def test_grep_output_beats_the_log_test():
    files = ["src/server/handler.go", "src/server/router.go", "src/db/pool.go", "cmd/api/main.go"]
    grep = [
        '%s:%d:\tif err != nil { log.Printf("ERROR: request %d failed: %%v", err) }' % (files[i % 4], 10 + i * 3, i)
        for i in range(24)
    ]
    assert rc("\n".join(grep) + "\n") == "\n".join(grep[12:] + ["[12 of 24 units omitted]"])


@pytest.mark.parametrize(
    "stamp",
    ["2024-05-01T10:00:%02d.1234567Z", "[10:00:%02d]", "10:00:%02d.123 [main] INFO"],
    ids=["iso", "bracketed", "clock"],
)
def test_timestamped_logs_are_not_search_results(stamp):
    log = "\n".join((stamp % i) + " worker %d copied its files. It went on." % i for i in range(20))
    assert rc(log) == log


# -- the text crusher ---------------------------------------------------------------------------

PROSE_LINE = "The quick brown fox jumps over the lazy dog"


@pytest.mark.parametrize(
    "text, expected",
    [
        (T512, CRUSHED_512),
        (
            "\n".join([PROSE_LINE] * 500 + ["diff --git a/notes.txt b/notes.txt"] + [PROSE_LINE] * 20),
            "diff --git a/notes.txt b/notes.txt\n" + PROSE_LINE + "\n[519 of 521 units omitted]",
        ),
        (
            padded("Dr. Smith arrived. He left!\r\n\r\nShe stayed. They argued. It rained. We slept.", 600),
            "Smith arrived.\nThey argued.\nWe slept.\n[4 of 7 units omitted]",
        ),
    ],
    ids=["a1", "header-past-line-500", "units-and-crlf"],
)
def test_crushed_text(text, expected):
    assert rc(text) == expected


def test_five_sentences_come_back_unchanged():
    five = padded(" ".join(SENTENCES[:5]), 600)
    assert rc(five) == five


def test_nul_survives():
    text = padded("Alpha\x00 one. " * 10, 600)
    out = rc(text)
    assert "\x00" in out and out != text
