"""Hostile inputs: texts built to exhaust the stack, the heap, the regular
expressions or the number readers. Each must come back as a result or a
documented error, never a crash. The big ones are generated here, not stored."""

import json
import pytest

from fixtures.hostile import READERS, check_reader
from nolvex import _core as m

FLOOR = 512
DEEP = 100_000
CONTROLS = "".join(map(chr, range(0x20))) + "\x7f"


def pad(text):
    """Trailing blanks lift a text over the length floor and keep JSON valid."""
    return text + " " * max(0, FLOOR - len(text.encode("utf-8")))


def combined_header(ranges):
    ats = "@" * (ranges + 1)
    return f"{ats} {' '.join(['-1,2'] * ranges)} +1,2 {ats}"


# (name, text maker). Makers run inside the test, so only one big text lives at a time.
HOSTILE = [
    ("nested_arrays", lambda: "[" * DEEP + "]" * DEEP),
    ("nested_arrays_unclosed", lambda: "[" * DEEP),
    ("nested_objects", lambda: '{"a":' * DEEP + "1" + "}" * DEEP),
    ("nested_in_array", lambda: "[" + '{"a":[' * DEEP + "]}" * DEEP + "]"),
    ("nested_127", lambda: pad("[" * 127 + "]" * 127)),
    ("nested_128", lambda: pad("[" * 128 + "]" * 128)),
    ("single_line_10mb", lambda: "lorem ipsum dolor sit amet " * 400_000),
    ("json_string_10mb", lambda: '["' + "x" * 10_000_000 + '"]'),
    ("json_tiny_rows_1e6", lambda: "[" + ",".join(['{"a":1}'] * 1_000_000) + "]"),
    ("json_numbers_1e6", lambda: "[" + ",".join(["0"] * 1_000_000) + "]"),
    ("json_rows_1e5_keys", lambda: json.dumps([{f"k{i}": i for i in range(100_000)}] * 3)),
    ("json_distinct_key_rows", lambda: json.dumps([{f"k{i}": i} for i in range(100_000)])),
    ("run_a", lambda: "a" * 1_000_000),
    ("run_space", lambda: " " * 1_000_000),
    ("run_newline", lambda: "\n" * 1_000_000),
    ("run_open_bracket", lambda: "[" * 1_000_000),
    ("run_minus", lambda: "-" * 1_000_000),
    ("run_plus_lines", lambda: "+\n" * 500_000),
    ("run_at", lambda: "@" * 1_000_000),
    ("run_nul", lambda: "\x00" * 1_000_000),
    ("run_emoji", lambda: "\U0001f600" * 250_000),
    ("run_combining", lambda: "e" + "\u0301" * 500_000),
    ("control_bytes", lambda: CONTROLS * 64),
    ("control_bytes_lines", lambda: "\n".join(CONTROLS * 4 for _ in range(64))),
    ("control_bytes_in_json", lambda: pad(json.dumps([CONTROLS] * 8, ensure_ascii=True))),
    ("raw_control_bytes_in_json", lambda: pad('["' + CONTROLS.replace('"', "") + '"]')),
    ("lone_high_escape", lambda: pad('["\\ud800"]')),
    ("lone_low_escape", lambda: pad('["\\udc00x"]')),
    ("reversed_pair_escape", lambda: pad('["\\udc00\\ud800"]')),
    ("high_then_letter_escape", lambda: pad('["\\ud800\\u0041"]')),
    ("cut_escape", lambda: pad('["\\ud83d\\ude"]')),
    ("valid_pair_escape", lambda: pad('["\\ud83d\\ude00"]')),
    ("number_1e4_digits", lambda: "[" + "7" * 10_000 + "]"),
    ("negative_1e4_digits", lambda: "[-" + "7" * 10_000 + "]"),
    ("fraction_1e4_digits", lambda: "[0." + "7" * 10_000 + "]"),
    ("exponent_1e4_digits", lambda: "[1e" + "7" * 10_000 + "]"),
    ("negative_exponent_1e4_digits", lambda: "[1e-" + "7" * 10_000 + "]"),
    ("digits_cancelled_by_exponent", lambda: "[1" + "0" * 10_000 + "e-10000]"),
    ("many_long_numbers", lambda: "[" + ",".join(["9" * 400] * 200) + "]"),
    ("diff_header_1e4_ranges", lambda: "diff --cc f\n" + combined_header(10_000) + "\n" + " x\n+y\n-z\n" * 50),
    ("diff_header_huge_numbers", lambda: "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -99999999999999999999999,1 +18446744073709551616,1 @@\n" + "+a\n-b\n" * 200),
    ("diff_1e4_hunks", lambda: "diff --git a/f b/f\n--- a/f\n+++ b/f\n" + "".join(f"@@ -{i},1 +{i},1 @@\n-a\n+b\n" for i in range(1, 10_001))),
    ("log_1e6_identical_lines", lambda: "ERROR x\n" * 1_000_000),
    ("log_1e6_distinct_lines", lambda: "".join(f"INFO {i}\n" for i in range(1_000_000))),
    ("search_results_1e5", lambda: "".join(f"a.py:{i}:x\n" for i in range(100_000))),
    ("html_1e5_tags", lambda: "<html><body>" + "<div>" * 100_000),
]


@pytest.mark.parametrize("make", [make for _, make in HOSTILE], ids=[name for name, _ in HOSTILE])
def test_route_and_compress_survives(make):
    text = make()
    out = m.route_and_compress(text)
    assert type(out) is str
    if len(text.encode("utf-8")) < FLOOR:
        assert out == text
    stripped = text.strip()
    if stripped.startswith("[") and out != text:
        # Only the JSON road rewrites a text that opens with a bracket into JSON.
        json.loads(out)


def test_a_string_with_a_lone_surrogate_is_an_encoding_error():
    with pytest.raises(UnicodeEncodeError):
        m.route_and_compress("x" * 600 + "\ud800")


# The record readers: hostile JSON texts give a positioned ValueError or a result.
READER_HOSTILE = [
    ("nested_arrays", lambda: "[" * DEEP + "]" * DEEP),
    ("nested_objects_unclosed", lambda: '{"a":' * DEEP),
    ("nested_under_unknown_key", lambda: '{"zz":' + "[" * DEEP + "]" * DEEP + "}"),
    ("control_bytes", lambda: '{"name":"' + CONTROLS + '"}'),
    ("lone_surrogate_escape", lambda: '{"name":"\\ud800"}'),
    ("number_1e4_digits", lambda: '{"timeout_s":' + "7" * 10_000 + "}"),
    ("exponent_1e4_digits", lambda: '{"timeout_s":1e' + "7" * 10_000 + "}"),
    ("string_10mb", lambda: '{"name":"' + "x" * 10_000_000 + '"'),
    ("keys_1e5", lambda: "{" + ",".join(f'"k{i}":{i}' for i in range(100_000)) + "}"),
]


@pytest.mark.parametrize("reader", sorted(READERS))
@pytest.mark.parametrize("make", [make for _, make in READER_HOSTILE], ids=[name for name, _ in READER_HOSTILE])
def test_record_readers_survive(reader, make, tmp_path):
    check_reader(reader, make(), str(tmp_path))
