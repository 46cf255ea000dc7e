"""Properties of route_and_compress that hold for every text it can be given."""

import json
import re
import subprocess
import sys

from hypothesis import HealthCheck, example, given, settings
from hypothesis import strategies as st

from nolvex import _core as m

from fixtures.hostile import FLOOR

# No timing limits: a slow example is for the benchmarks, not a test failure.
settings.register_profile(
    "nolvex", deadline=None, suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large]
)
settings.load_profile("nolvex")

# Pieces of the kinds of text the router tells apart, so that generated texts
# reach every road rather than only the plain-text one.
FRAGMENTS = [
    "diff --git a/src/x.py b/src/x.py",
    "--- a/src/x.py",
    "+++ b/src/x.py",
    "@@ -1,3 +1,4 @@",
    "@@@ -1,2 -1,2 +1,3 @@@",
    "+added line",
    "-removed line",
    " context line",
    "\\ No newline at end of file",
    "<!DOCTYPE html>",
    "<html><head><title>t</title></head><body>",
    "<div><span>cell</span></div>",
    "src/app/main.py:42:    return value",
    "2024-01-31 12:30:05 ERROR worker crashed",
    "[12:30:05] WARN disk almost full",
    "INFO request served in 3 ms",
    "FAILED tests/test_x.py::test_y - AssertionError",
    "PASSED tests/test_x.py::test_z",
    "Traceback (most recent call last):",
    "    at com.example.Main.run(Main.java:10)",
    "npm ERR! code ERESOLVE",
    "==========",
    "def handler(event):",
    "class Walker:",
    "import os",
    "fn main() {",
    "func (s *Server) Start() error {",
    "The quick brown fox jumps over the lazy dog.",
    "",
    "   ",
    "\t",
    "\u00e9t\u00e9 \u2014 \u65e5\u672c\u8a9e \U0001f600",
]

lines = st.one_of(st.sampled_from(FRAGMENTS), st.text(max_size=80))


@st.composite
def shaped_texts(draw):
    """Line-structured texts, often repeated past the floor like real logs and diffs."""
    body = draw(st.lists(lines, min_size=1, max_size=40))
    eol = draw(st.sampled_from(["\n", "\r\n"]))
    text = eol.join(body)
    copies = draw(st.integers(min_value=1, max_value=30))
    return eol.join([text] * copies)


def utf8_len(text):
    return len(text.encode("utf-8"))


@given(st.one_of(st.text(), shaped_texts()))
def test_any_text_gives_a_str_and_the_same_one_twice(text):
    out = m.route_and_compress(text)
    assert type(out) is str
    assert m.route_and_compress(text) == out


@given(st.one_of(st.text(max_size=FLOOR), shaped_texts()).filter(lambda t: utf8_len(t) < FLOOR))
def test_text_under_the_floor_comes_back_unchanged(text):
    assert m.route_and_compress(text) == text


# JSON values as Python's json module writes them; no NaN or infinities, which are no JSON.
scalars = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(min_value=-(2**70), max_value=2**70),
    st.floats(allow_nan=False, allow_infinity=False),
    st.text(max_size=30),
    st.text(max_size=300),  # long strings may be moved out behind a marker
)
keys = st.one_of(st.sampled_from(["id", "name", "status", "level", "message", "ts", "value"]), st.text(max_size=8))
json_values = st.recursive(
    scalars,
    lambda inner: st.one_of(
        st.lists(inner, max_size=12), st.dictionaries(keys, inner, max_size=10)
    ),
    max_leaves=60,
)
rows = st.lists(st.dictionaries(keys, scalars, min_size=1, max_size=6), min_size=1, max_size=80)


@st.composite
def json_array_texts(draw):
    value = draw(st.one_of(st.lists(json_values, max_size=40), rows))
    text = json.dumps(value, indent=draw(st.sampled_from([None, 1, 2])), ensure_ascii=draw(st.booleans()))
    if utf8_len(text) < FLOOR:
        # White space after the array keeps it a JSON array and lifts it over the floor.
        text += " " * (FLOOR - utf8_len(text))
    return text


def reject_constant(name):
    raise AssertionError(f"{name} is not JSON")


@given(json_array_texts())
def test_json_array_gives_a_json_text(text):
    out = m.route_and_compress(text)
    assert type(out) is str
    json.loads(out, parse_constant=reject_constant)


# What a road may add to the text it shortens, so that its output is no
# longer than the input plus these:
# - the log road, one marker line at its end ("[N lines omitted...]"), which
#   may stand for fewer bytes than it takes (one short line past the cap);
# - the text road, one marker line at its end ("[K of N units omitted]");
# - the diff road, its summary line at its end ("[N files changed, +A -D
#   lines...]") and, when it offers the whole diff back, the retrieval line
#   after it: a diff of file headers only keeps every line and gains both;
# - the JSON road, one pager member per array it shortened (an array of a few
#   rows that drops one gains more than that row took), and floats in
#   [1e-5, 1e-4): Python writes 1.5e-05, the road's layout 0.000015, at most
#   two bytes more each, though the road drops the blank after each comma.
# Everything else a road writes is taken from the input or shorter than it.
LAST_LINE_ADDITIONS = re.compile(
    r"(^|\n)\[\d+ lines omitted(: [^\n]*)?\]$"
    r"|\n\[\d+ of \d+ units omitted\]$"
    r"|\n\[\d+ files changed, \+\d+ -\d+ lines(, \d+ hunks omitted)?(, \d+ files omitted)?\]"
    r"(\n\[\d+ lines compressed to \d+\. Retrieve full diff: hash=[0-9a-f]+\])?$"
)
PAGER_KEY = "_ccr_dropped"


def compact_len(value):
    return utf8_len(json.dumps(value, separators=(",", ":"), ensure_ascii=False))


def pager_bytes(value):
    """Bytes of the pagers in a JSON road output, each with the comma before it."""
    if isinstance(value, list):
        return sum(
            compact_len(item) + 1 if isinstance(item, dict) and list(item) == [PAGER_KEY] else pager_bytes(item)
            for item in value
        )
    if isinstance(value, dict):
        return sum(
            compact_len({key: item}) - 2 + 1 if key == PAGER_KEY else pager_bytes(item) for key, item in value.items()
        )
    return 0


def relaid_floats(value):
    """Floats the road writes without the exponent Python gives them."""
    if isinstance(value, list):
        return sum(relaid_floats(item) for item in value)
    if isinstance(value, dict):
        return sum(relaid_floats(item) for item in value.values())
    return 1 if isinstance(value, float) and 1e-5 <= abs(value) < 1e-4 else 0


def road_additions(text, out):
    try:
        value = json.loads(text)
    except ValueError:
        value = None
    if isinstance(value, (list, dict)):
        return pager_bytes(json.loads(out)) + 2 * relaid_floats(value)
    added = LAST_LINE_ADDITIONS.search(out)
    return utf8_len(added.group(0)) if added else 0


def headers_only_diff(files):
    return "\n\n\n".join(f"diff --git a/src/f{i}.py b/src/f{i}.py" for i in range(files))


@example(json.dumps([[1e-05]] * 200))  # 1 byte more a row, no pager
@example(json.dumps([[1.5e-05, 2.5e-05]] * 100))
@example(headers_only_diff(19))  # gains its summary and retrieval lines
@given(st.one_of(st.text(), shaped_texts(), json_array_texts()))
def test_output_is_no_longer_than_input_plus_what_its_road_adds(text):
    out = m.route_and_compress(text)
    assert utf8_len(out) - road_additions(text, out) <= utf8_len(text)


# A fresh interpreter starts with empty process-wide state (settings read on
# first use, the retrieval store, caches): the output must not depend on it.
FRESH = """
import json, sys
from nolvex import _core as m
print(json.dumps([m.route_and_compress(t) for t in json.load(sys.stdin)]))
"""


@settings(max_examples=5)
@given(st.lists(st.one_of(st.text(), shaped_texts(), json_array_texts()), min_size=1, max_size=20))
def test_the_same_texts_give_the_same_outputs_in_a_fresh_process(texts):
    here = [m.route_and_compress(t) for t in texts]
    # Surrogates cannot cross a UTF-8 pipe, so the texts go as ASCII JSON.
    run = subprocess.run([sys.executable, "-c", FRESH], input=json.dumps(texts), capture_output=True,
                         text=True, encoding="utf-8", check=True)
    assert json.loads(run.stdout) == here
