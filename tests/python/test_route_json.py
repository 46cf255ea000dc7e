"""The JSON road of route_and_compress: long strings behind markers, strings
that hold JSON, the depth limit, and the number, string, object-key and
mixed-array crushers."""

import json
import os
import pathlib
import re

import pytest

from nolvex import _core

from fixtures.pagers import dropped, masked_keys

rc = _core.route_and_compress

ERROR_WORDS = ("error", "exception", "failed", "failure", "critical", "fatal",
               "crash", "panic", "abort", "timeout", "denied", "rejected")
DATA = pathlib.Path(os.environ.get(
    "NOLVEX_SHARED_DATA", pathlib.Path(__file__).resolve().parents[2] / ".." / "shared" / "data")) / "json"
MARKER = re.compile(r"<<ccr:([0-9a-f]{12}),(base64|string|html),([0-9.]+(?:B|KB|MB))>>")


def compact(v):
    # Equals the module's compact writer for the ints, ASCII texts and bools used here.
    return json.dumps(v, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


def padded(v):
    text = json.dumps(v)
    return text + " " * max(0, 512 - len(text.encode()))


def nest(v, depth):
    for _ in range(depth):
        v = [v]
    return v


HEX = "0123456789abcdef" * 100
HTML = ("<p>hello</p>" * 200)[:1280]
LOREM = ("lorem ipsum dolor sit amet " * 20)[:257]
BIG = {f"k{i}": "v" * 100 for i in range(10)}
NUMS = list(range(1, 21))
NUMS[10] = 1000
ITEMS = [f"item {i}" for i in range(1, 21)]


LOREM_W = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et "
           "dolore magna aliqua ut enim ad minim veniam quis nostrud exercitation ullamco laboris nisi ut aliquip "
           "ex ea commodo consequat duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore "
           "eu fugiat nulla pariatur")
INNER_ROWS = [{"id": i, "name": f"user{i}"} for i in range(20)]
SAMPLED_ROWS = [{"id": 100 + i, "body": LOREM_W[:200]} for i in range(20)]


def replaced(seq, at, value):
    out = list(seq)
    out[at] = value
    return out


CASES = {
    # Fewer than five elements are walked one by one: kinds, size texts, the 256/257 boundary.
    "offload_kinds": (
        json.dumps([{"blob": HEX[:300], "id": 1},
                    {"page": "<html><body>" + "<p>para</p>" * 30 + "</body></html>", "id": 2},
                    {"text": "a" * 1280, "id": 3}, {"short": "y" * 256, "id": 4}]),
        compact([{"blob": "<<ccr:5c39d2511c02,base64,300B>>", "id": 1},
                 {"id": 2, "page": "<<ccr:ef55222e19de,html,356B>>"},
                 {"id": 3, "text": "<<ccr:d69c12b6af73,string,1.2KB>>"},
                 {"id": 4, "short": "y" * 256}])),
    "offload_in_short_string_array": (
        json.dumps([HEX[:300], HTML, LOREM, "[1, 2]" + " " * 300]),
        compact(["<<ccr:5c39d2511c02,base64,300B>>", "<<ccr:9b8c065a20f7,html,1.2KB>>",
                 "<<ccr:e2aeb5279162,string,257B>>", "[1, 2]" + " " * 300])),
    "depth_50_untouched": (compact(nest("d" * 420, 50)), compact(nest("d" * 420, 50))),
    "depth_49_offloaded": (compact(nest("d" * 420, 49)),
                           compact(nest("<<ccr:285c772bb6c3,string,420B>>", 49))),
    # A string holding JSON is walked; it is rewritten only when the walk changed it.
    "embedded_json_kept_as_written": (
        padded([{"doc": '{"a":  [1, 2],\n "b": "' + "x" * 250 + '"}', "n": 1}, "[1, 2]", 3]),
        compact([{"doc": '{"a":  [1, 2],\n "b": "' + "x" * 250 + '"}', "n": 1}, "[1, 2]", 3])),
    "embedded_json_rewritten": (
        json.dumps([json.dumps(NUMS), json.dumps({"s": "q" * 300}), "x" * 500]),
        compact([compact([1, 1000, 20, dropped(20, 1)]), '{"s":"<<ccr:' + "b4a8ba1c2f1c" + ',string,300B>>"}',
                 "<<ccr:" + "7a4a0d6b1a1b" + ",string,500B>>"])),
    "embedded_rows_compacted": (
        json.dumps([{"payload": json.dumps(INNER_ROWS), "id": 1}, {"payload": "[1, 2]", "id": 2}]),
        compact([{"id": 1, "payload": "[20]{id:int,name:string}\n"
                  + "".join(f"{i},user{i}\n" for i in range(20))},
                 {"id": 2, "payload": "[1, 2]"}])),
    "embedded_rows_dropped": (
        json.dumps([json.dumps(SAMPLED_ROWS, indent=1), 1, 2]),
        compact([compact([SAMPLED_ROWS[1], SAMPLED_ROWS[5], SAMPLED_ROWS[19], {"_ccr_dropped": compact(
            {"_nolvex_pager": {"hash": "1d846648d19b",
                               "instruction": "Call nolvex_expand('1d846648d19b', index) to retrieve specific rows",
                               "total_items": 20, "valid_indices": "3..19"}})}]), 1, 2])),
    "bools_and_arrays_walked": (
        padded([NUMS, [1], [2], [3], [4]]),
        compact([[1, 1000, 20, dropped(20, 1)], [1], [2], [3], [4]])),
    # Number arrays: head, tail, outliers, change points; the pager counts what is left out.
    "numbers_outlier": (padded(NUMS), compact([1, 1000, 20, dropped(20, 1)])),
    "numbers_step": (padded([0] * 25 + [100] * 5), compact([0, 0, 100, 100, 100, 100, 100, dropped(30, 1)])),
    "numbers_plain": (padded(list(range(1, 21))), compact([1, 10, 20, dropped(20, 1)])),
    "numbers_eight_pass": (padded([1.5, 2, 3, 4, 5, 6, 7, 1e300]), "[1.5,2,3,4,5,6,7,1e+300]"),
    # String arrays: head, tail, error texts, dedup of the fill.
    "strings_plain": (padded(ITEMS), compact(["item 1", "item 10", "item 20", dropped(20, 1)])),
    "strings_identical": (padded(["same text"] * 20), compact(["same text"] * 2 + [dropped(20, 1)])),
    "strings_error_text": (padded(replaced(ITEMS, 5, "TIMEOUT waiting")),
                           compact(["item 1", "TIMEOUT waiting", "item 20", dropped(20, 1)])),
    "strings_length_outlier": (padded(replaced(ITEMS, 12, "z" * 200)),
                               compact(["item 1", "z" * 200, "item 20", dropped(20, 1)])),
    # Objects with many large members; the pager is a member of the thinned object.
    "object_keys_head_fill_tail": (json.dumps([BIG]),
                                   compact([dict({k: BIG[k] for k in ("k0", "k4", "k9")}, **dropped(10, 1))])),
    "object_keys_error_member": (
        json.dumps([dict(BIG, k5="FAILED " + "v" * 93)]),
        compact([dict({k: dict(BIG, k5="FAILED " + "v" * 93)[k] for k in ("k0", "k5", "k9")}, **dropped(10, 1))])),
    "object_keys_fill_past_error": (
        json.dumps([dict(BIG, k0="an error " + "v" * 91)]),
        compact([dict({k: dict(BIG, k0="an error " + "v" * 91)[k] for k in ("k0", "k4", "k8", "k9")},
                      **dropped(10, 1))])),
    "object_keys_small_members": (
        json.dumps([dict(BIG, k3=7, k6=True)]),
        compact([dict({k: dict(BIG, k3=7, k6=True)[k] for k in ("k0", "k3", "k6", "k9")}, **dropped(10, 1))])),
    "object_eight_members_whole": (json.dumps([{f"k{i}": "v" * 100 for i in range(8)}]),
                                   compact([{f"k{i}": "v" * 100 for i in range(8)}])),
    # Mixed arrays: group by kind, put back in array order.
    "mixed_numbers_and_strings": (padded(NUMS + ITEMS[:10]),
                                  compact([1, 1000, 20, "item 1", "item 5", "item 9", "item 10", dropped(30, 1)])),
    "mixed_with_nulls": (padded(["a", "b", "c", "d", None, None, None, None, None] + ["q" * 300]),
                         compact(["a", "b", "c", "d", None, None, None, None, None, "q" * 300])),
    "mixed_copies_of_kept_texts": (padded(["same"] * 9 + [1]), compact(["same"] * 9 + [1])),
}



@pytest.mark.parametrize("name", sorted(CASES))
def test_json_road(name):
    text, expected = CASES[name]
    assert len(text.encode()) >= 512
    out = rc(text)
    if name == "embedded_json_rewritten":
        # Keys are content hashes of the moved texts; check their shape and the rest exactly.
        keys = MARKER.findall(out)
        assert [k[1:] for k in keys] == [("string", "300B"), ("string", "500B")]
        out = MARKER.sub("M", out)
        expected = MARKER.sub("M", expected)
    assert masked_keys(out) == masked_keys(expected)


@pytest.mark.parametrize("size, text", [(257, "257B"), (1023, "1023B"), (1024, "1.0KB"), (1280, "1.2KB"),
                                        (1048575, "1024.0KB"), (1048576, "1.0MB")])
def test_size_texts(size, text):
    out = json.loads(rc(padded(["s" * size])))
    (marker,) = out
    m = MARKER.fullmatch(marker)
    assert m and m.group(2) == "string" and m.group(3) == text


def test_same_string_same_key():
    out = json.loads(rc(json.dumps(["k" * 300, {"a": "k" * 300}])))
    assert out[0] == out[1]["a"]
    assert MARKER.fullmatch(out[0])


ROWS = [{"b": 1, "a": "x" * 200}, {"c": "y" * 200}, {"d": "z" * 200}]


@pytest.mark.parametrize("text, expected", [
    # Compact already: the input comes back, surrounding spaces included.
    ("  " + compact(ROWS) + "  ", None),
    # Otherwise compact, keys sorted, without the spaces.
    ("  " + json.dumps(ROWS) + "  ", compact(ROWS)),
    # A form feed is white space to the trim but not to JSON: left as given.
    ("\f" + json.dumps(ROWS), None),
])
def test_road_returns_input_when_nothing_changes(text, expected):
    assert rc(text) == (text if expected is None else expected)


def _strings_with_error_words(values):
    return [v for v in values if isinstance(v, str) and any(w in v.lower() for w in ERROR_WORDS)]


@pytest.mark.skipif(not DATA.is_dir(), reason="shared data not present")
@pytest.mark.parametrize("path", sorted(DATA.glob("*.json")) if DATA.is_dir() else [], ids=lambda p: p.name)
def test_real_json_stays_json(path):
    text = path.read_text(encoding="utf-8")
    out = rc(text)
    value = json.loads(out)
    source = json.loads(text)
    if isinstance(source, list) and source and all(isinstance(s, str) for s in source):
        if len(value) < len(source):  # the pager that counts the strings left out
            assert json.loads(value.pop()["_ccr_dropped"])["_nolvex_pager"]["total_items"] == len(source)
        kept = set(value)
        assert set(_strings_with_error_words(source)) <= kept
        assert source[0] in kept and source[-1] in kept


LONG = "w" * 300


@pytest.mark.parametrize("value, walked", [
    ([{"s": LONG, "i": i} for i in range(4)], True),   # fewer than five: walked
    ([{"s": LONG, "i": i} for i in range(6)], False),  # objects go whole to their crusher
    ([[LONG, i] for i in range(5)], True),             # arrays of arrays are walked inside
    ([1, 2, 3, 4, LONG], False),                       # numbers and a string: mixed, not walked
    ([None, None, None, None, {"s": LONG}], False),    # any null: mixed
    ([{"k": {"deep": LONG}}], True),                   # objects are walked member by member
], ids=["4-objects", "6-objects", "arrays", "mixed", "nulls", "nested-object"])
def test_crushed_arrays_are_not_walked(value, walked):
    out = rc(padded(value))
    assert (LONG not in out) == walked
    assert len(MARKER.findall(out)) == (len(json.dumps(value).split(LONG)) - 1 if walked else 0)
