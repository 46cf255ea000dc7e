"""Properties of route_and_compress that hold for every text it can be given."""

import json
import subprocess
import sys

from hypothesis import HealthCheck, given, settings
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
