"""route_and_compress on the JSON road where it used to lose or corrupt data:
documents whose root is an object, integers beyond 64 bits, crushers that
drop elements without a pager, the CSV-schema text of compacted rows, the memory guard of bucketed
rows, and the bytes the CCR store keeps; and properties of every JSON text."""

import csv
import io
import json
import re
import subprocess
import sys

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from nolvex._core import route_and_compress as rc

from fixtures.pagers import DROPPED, compact, dropped, masked_keys, read_pager

MARKER = r"<<ccr:[0-9a-f]{12},(?:string|html|base64),[0-9.]+(?:B|KB|MB)>>"


def csv_quote(text):
    return '"' + text.replace('"', '""') + '"'


# -- JSON objects take the JSON road ------------------------------------------------------------

PIP_INSPECT = {
    "version": "1",
    "pip_version": "23.3.1",
    "environment": {"implementation_name": "cpython", "platform_machine": "x86_64", "python_version": "3.11"},
    "installed": [{"name": name, "version": version, "requested": i % 3 == 0}
                  for i, (name, version) in enumerate([
                      ("certifi", "2023.11.17"), ("charset-normalizer", "3.3.2"), ("idna", "3.6"),
                      ("packaging", "23.2"), ("pip", "23.3.1"), ("pluggy", "1.3.0"), ("pytest", "7.4.3"),
                      ("requests", "2.31.0"), ("setuptools", "69.0.2"), ("urllib3", "2.1.0"),
                      ("wheel", "0.42.0"), ("iniconfig", "2.0.0")])],
}
INSTALLED_TABLE = "[12]{name:string,requested:bool,version:string}\n" + "".join(
    f"{p['name']},{'true' if p['requested'] else 'false'},{p['version']}\n" for p in PIP_INSPECT["installed"])

# An index page: a short document of a few members, already compact.
INDEX_PAGE = compact({"meta": {"api-version": "1.1", "_last-serial": 20984518},
                      "name": "requests", "files": [{"filename": f"requests-2.{i}.0.tar.gz"} for i in range(8)],
                      "description": "Python HTTP for Humans. " * 8})


def nested_objects(depth, inner):
    return '{"a": ' * depth + inner + "}" * depth


@pytest.mark.parametrize("text, expected", [
    # The nested array of 12 package records is compacted like any array of the road.
    (json.dumps(PIP_INSPECT, indent=2), compact(dict(PIP_INSPECT, installed=INSTALLED_TABLE))),
    # Already compact: the input itself, white space around it included.
    ("\n  " + INDEX_PAGE + "\n", "\n  " + INDEX_PAGE + "\n"),
    # Keys out of order and blanks: written compact with sorted keys, nothing dropped.
    (json.dumps({"z": 1, "a": [1, 2, 3], "m": {"y": None, "b": True}}, indent=4).ljust(600),
     '{"a":[1,2,3],"m":{"b":true,"y":null},"z":1}'),
    # 127 levels are read; 128 are no JSON, and go on to the detectors as before.
    (nested_objects(127, '"' + "x" * 300 + '"'), '{"a":' * 127 + '"' + "x" * 300 + '"' + "}" * 127),
    (nested_objects(128, "1").ljust(600), nested_objects(128, "1").ljust(600)),
], ids=["pip-inspect", "compact-index-page", "sorted-keys", "depth-127", "depth-128"])
def test_a_json_object_takes_the_json_road(text, expected):
    assert rc(text) == expected


def test_an_object_that_is_no_json_goes_to_the_detectors():
    text = "{ build started }\n" + "".join(f"[12:00:{i:02d}] step {i} finished, took {i} ms\n" for i in range(40))
    out = rc(text)
    with pytest.raises(ValueError):
        json.loads(out)
    assert out.startswith("{ build started }")


# -- Integers beyond 64 bits keep their digits ---------------------------------------------------

SNOWFLAKES = [98765432109876543210 + i for i in range(20)]   # ids past 64 bits, as some APIs hand them out
HUGE = int("9" * 400)                                         # past even the doubles' range


@pytest.mark.parametrize("value, expected", [
    # Two ids one apart stay two ids.
    ([{"id": 98765432109876543210, "login": "octocat"}, {"id": 98765432109876543211, "login": "hubot"}],
     [{"id": 98765432109876543210, "login": "octocat"}, {"id": 98765432109876543211, "login": "hubot"}]),
    # The edges of 64 bits: the largest of each sign fits, one more does not.
    ([18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809],
     [18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809]),
    # A document whose root is an object, and a literal no double can hold.
    ({"node_id": 123456789012345678901234567890, "size": HUGE, "name": "x" * 100},
     {"name": "x" * 100, "node_id": 123456789012345678901234567890, "size": HUGE}),
    # The number crusher keeps them as numbers, digits unchanged.
    (SNOWFLAKES, [SNOWFLAKES[0], SNOWFLAKES[9], SNOWFLAKES[19], dropped(20, 1)]),
    # A string holding them is left as written: walking changed nothing.
    (["[98765432109876543210, 98765432109876543211]" + " " * 300, 1, 2],
     ["[98765432109876543210, 98765432109876543211]" + " " * 300, 1, 2]),
], ids=["two-ids", "64-bit-edges", "object-root", "number-crusher", "embedded-document"])
def test_an_integer_beyond_64_bits_keeps_its_digits(value, expected):
    assert masked_keys(rc(json.dumps(value, indent=1).ljust(512))) == compact(expected)


def test_big_integer_cells_keep_their_digits_and_count_as_numbers():
    rows = [{"id": n, "login": f"user{i}"} for i, n in enumerate(SNOWFLAKES)]
    # Not 64-bit integers: typed as the other numbers are.
    assert json.loads(rc(json.dumps(rows))) == "[20]{id:float,login:string}\n" + "".join(
        f"{n},user{i}\n" for i, n in enumerate(SNOWFLAKES))
    # Rows told apart only by their ids are no duplicates of each other.
    same_rows = [{"id": n, "body": LOREM[:200]} for n in SNOWFLAKES]
    kept = json.loads(rc(json.dumps(same_rows)))[:-1]
    assert len(kept) == 3 and len({row["id"] for row in kept}) == 3 and all(row in same_rows for row in kept)


# -- Every crusher that drops elements leaves the pager -----------------------------------------

COMMIT_TIMES = [1702650000 - 3600 * i for i in range(40)]                      # git log --format=%at
VERSIONS = [f"4.{i}.0" for i in range(10, 30)]                                   # npm view x versions
LOREM = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et "
         "dolore magna aliqua ut enim ad minim veniam quis nostrud exercitation ullamco laboris nisi ut aliquip")
ISSUES = [{"id": 100 + i, "body": LOREM[:200]} for i in range(20)]              # one page of an issue search
LOCK = {f"node_modules/pkg-{c}": {"integrity": "sha512-" + c * 88, "version": "1.0.0"}  # package-lock "packages"
        for c in "abcdefghijkl"}


def thinned(obj, keys, first):
    return dict({k: obj[k] for k in keys}, **dropped(len(obj), first))


@pytest.mark.parametrize("value, expected", [
    # Numbers: head, middle, tail kept; the first one left out is the second.
    (COMMIT_TIMES, [COMMIT_TIMES[0], COMMIT_TIMES[19], COMMIT_TIMES[39], dropped(40, 1)]),
    (list(range(1, 41)), [1, 20, 40, dropped(40, 1)]),
    # Strings.
    (VERSIONS, [VERSIONS[0], VERSIONS[9], VERSIONS[19], dropped(20, 1)]),
    # Objects with one string after them: the object rows choose, the string stays.
    (ISSUES + ["next page: /search/issues?page=2"],
     [ISSUES[1], ISSUES[5], ISSUES[19], "next page: /search/issues?page=2", dropped(21, 0)]),
    # An object of many long members: the pager is a member of its own.
    (LOCK, thinned(LOCK, ["node_modules/pkg-a", "node_modules/pkg-f", "node_modules/pkg-l"], 1)),
    # Nested: each crushed array and object keeps its own pager.
    ({"times": COMMIT_TIMES, "name": "stripe-openapi"},
     {"name": "stripe-openapi", "times": [COMMIT_TIMES[0], COMMIT_TIMES[19], COMMIT_TIMES[39], dropped(40, 1)]}),
    # Nothing dropped, no pager.
    (COMMIT_TIMES[:8], COMMIT_TIMES[:8]),
    (["same"] * 9 + [1], ["same"] * 9 + [1]),
], ids=["commit-times", "one-to-forty", "versions", "issues-and-a-string", "lock-packages", "nested",
        "eight-numbers", "nothing-dropped-mixed"])
def test_every_crusher_that_drops_leaves_the_pager(value, expected):
    assert masked_keys(rc(json.dumps(value, indent=1).ljust(512))) == compact(expected)


def test_a_pager_names_the_stored_original():
    # The key is the content hash of the array as given: the same array, the
    # same key; another array, another key.
    def key_of(value):
        return read_pager(json.loads(rc(json.dumps(value, indent=1).ljust(512)))[-1][DROPPED])["hash"]

    assert key_of(COMMIT_TIMES) == key_of(list(COMMIT_TIMES))
    assert key_of(COMMIT_TIMES) != key_of(COMMIT_TIMES[:39])


# -- CCR markers in compacted rows are quoted cells ---------------------------------------------

LONG_SUMMARY = "Tools for reading and writing package metadata. " * 7          # 343 bytes, plain text
LONG_PAGE = "<div><p>changelog</p><ul><li>fix</li></ul></div>" * 8                 # html
LONG_BLOB = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0NTY3ODkw" * 8                    # base64


def package_rows(long_value):
    rows = [{"package": f"lib{i}", "version": f"1.{i}", "summary": f"library {i}"} for i in range(12)]
    rows[5]["summary"] = long_value
    return rows


@pytest.mark.parametrize("long_value, kind", [
    (LONG_SUMMARY, "string"), (LONG_PAGE, "html"), (LONG_BLOB, "base64"),
], ids=["string", "html", "base64"])
def test_a_marker_cell_is_quoted_so_every_row_keeps_its_columns(long_value, kind):
    text = json.loads(rc(json.dumps(package_rows(long_value))))
    header, *lines = text.split("\n")
    assert header == "[12]{package:string,summary:string,version:string}"
    assert lines[-1] == ""
    fields = list(csv.reader(io.StringIO("\n".join(lines[:-1]))))
    assert [len(f) for f in fields] == [3] * 12
    assert re.fullmatch(MARKER.replace("(?:string|html|base64)", kind), fields[5][1])
    assert lines[5].startswith('lib5,"<<ccr:') and lines[5].endswith('>>",1.5')
    assert fields[4] == ["lib4", "library 4", "1.4"]


# -- Spreading never repeats a column name ------------------------------------------------------

def user_rows(extra):
    return [dict({"id": i, "user": {"id": 100 + i, "n": f"name{i}"}}, **extra(i)) for i in range(10)]


@pytest.mark.parametrize("extra, header, cell", [
    # The dotted twin of a spread column: the object stays one json column.
    (lambda i: {"user.id": 100 + i}, "[10]{id:int,user:json,user.id:int}",
     lambda i: f'{i},"{{""id"":{100 + i},""n"":""name{i}""}}",{100 + i}'),
    (lambda i: {"user.n": "x"}, "[10]{id:int,user:json,user.n:string}",
     lambda i: f'{i},"{{""id"":{100 + i},""n"":""name{i}""}}",x'),
    # A dotted key that no spread column would be named: spread as usual.
    (lambda i: {"user.name": "x"}, "[10]{id:int,user.id:int,user.n:string,user.name:string}",
     lambda i: f"{i},{100 + i},name{i},x"),
    (lambda i: {}, "[10]{id:int,user.id:int,user.n:string}", lambda i: f"{i},{100 + i},name{i}"),
], ids=["twin-of-first-member", "twin-of-second-member", "no-twin-dotted-key", "no-dotted-key"])
def test_spreading_never_repeats_a_column_name(extra, header, cell):
    text = json.loads(rc(json.dumps(user_rows(extra), indent=2)))
    assert text == header + "\n" + "".join(cell(i) + "\n" for i in range(10))
    names = [spec.split(":")[0] for spec in text.split("\n")[0][5:-1].split(",")]
    assert len(names) == len(set(names))


# -- The memory guard judges only tables that reach the text ------------------------------------

B_KEYS = ["artifact_download_url", "build_configuration", "checksum_sha256_digest", "license_expression",
          "maintainer_contact", "upload_timestamp"]


def mixed_kind_rows(x_rows, b_rows):
    rows = [{"kind": "a", "sub": "x", f"k{i}": 1} for i in range(x_rows)]
    rows.append({"kind": "a", "sub": "y"})
    rows += [dict({key: f"v{i}" for key in B_KEYS}, kind="b") for i in range(b_rows)]
    return rows


def buckets_text(rows):
    # Kind "a" splits again on "sub", so its own compaction is not a table:
    # its rows stay whole in one json column. Kind "b" is a plain table.
    a_rows = [r for r in rows if r["kind"] == "a"]
    b_rows = [r for r in rows if r["kind"] == "b"]
    columns = sorted(B_KEYS + ["kind"])
    return ("__buckets:kind\n__key:a\n" + f"[{len(a_rows)}]{{value:json}}\n"
            + "".join(csv_quote(compact(r)) + "\n" for r in a_rows)
            + f"__key:b\n[{len(b_rows)}]{{" + ",".join(c + ":string" for c in columns) + "}\n"
            + "".join(",".join(r[c] for c in columns) + "\n" for r in b_rows))


@pytest.mark.parametrize("x_rows, b_rows", [(46, 8), (1000, 2000)], ids=["55-rows", "3001-rows"])
def test_a_bucket_whose_own_compaction_is_discarded_trips_no_guard(x_rows, b_rows):
    rows = mixed_kind_rows(x_rows, b_rows)
    text = buckets_text(rows)
    savings = 1 - len(text.encode()) / len(compact(rows).encode())
    assert savings > 0.15
    assert rc(json.dumps(rows)) == compact(text)


# -- The CCR store is bounded by bytes ----------------------------------------------------------

# Every call moves four distinct 256 KiB strings into the store: 200 MiB in
# all unless the store lets the oldest go.
_FILL_STORE = """
import json
from nolvex._core import route_and_compress

def resident():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096

route_and_compress(json.dumps(["warm-up " + "w" * 300]))
before = resident()
for call in range(200):
    strings = [f"{call}-{j}-" + "x" * (256 * 1024) for j in range(4)]
    out = json.loads(route_and_compress(json.dumps(strings)))
    assert all(s.startswith("<<ccr:") for s in out), out
print((resident() - before) // (1024 * 1024))
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads the resident size from /proc")
def test_the_store_keeps_at_most_its_byte_bound_of_texts():
    out = subprocess.run([sys.executable, "-c", _FILL_STORE], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr
    grown_mib = int(out.stdout)
    assert grown_mib < 110, grown_mib  # 64 MiB of texts and what the allocator keeps beside them


# -- Properties of every JSON text --------------------------------------------------------------

settings.register_profile(
    "nolvex-json", deadline=None, suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large]
)

# Texts that hold no JSON document and, past 256 bytes, move into the store.
TEXTS = st.text(st.characters(blacklist_characters="{[", blacklist_categories=("Cs",)), max_size=30) | st.builds(
    lambda word, n: word * n, st.sampled_from(["ok ", "warn: disk ", "<b>x</b>"]), st.integers(1, 120))
SCALARS = st.none() | st.booleans() | st.integers() | st.integers(-(2 ** 90), 2 ** 90) | TEXTS | st.floats(
    allow_nan=False, allow_infinity=False)
KEYS = st.text(st.characters(blacklist_categories=("Cs",)), max_size=8).filter(lambda k: k != DROPPED)
# Rows that look alike, so that arrays of objects reach the row crusher's choices.
ROWS = st.lists(st.fixed_dictionaries({"id": st.integers(0, 50), "state": st.sampled_from(["open", "closed"])},
                                      optional={"title": TEXTS, "score": st.floats(0, 1)}), min_size=9, max_size=30)
VALUES = st.recursive(SCALARS, lambda inner: st.lists(inner, max_size=30) | st.dictionaries(KEYS, inner, max_size=12)
                      | ROWS, max_leaves=150)


def same(a, b):
    # Equal as JSON values: a bool is no number, and containers compare member by member.
    if isinstance(a, list):
        return isinstance(b, list) and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return isinstance(b, dict) and a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    return type(a) is type(b) and a == b


def check_counted(given_value, out):
    """Every element or member missing from `out` is counted by a pager."""
    if isinstance(given_value, list):
        if isinstance(out, str):  # replaced by the lossless text of its rows
            assert len(given_value) >= 9 and all(isinstance(e, dict) for e in given_value)
            return
        assert isinstance(out, list)
        # The pager element holds nothing else; a thinned object that ends
        # the array holds its own pager beside its kept members.
        if out and isinstance(out[-1], dict) and set(out[-1]) == {DROPPED}:
            pager = read_pager(out[-1][DROPPED])
            kept = out[:-1]
            assert pager["total_items"] == len(given_value) > len(kept)
            first, last = map(int, pager["valid_indices"].split(".."))
            assert 0 <= first <= last == len(given_value) - 1
            # Crushed arrays are not walked: what stays is the input's, in order.
            rest = iter(given_value)
            assert all(any(same(k, e) for e in rest) for k in kept)
            return
        assert len(out) == len(given_value)
        for a, b in zip(given_value, out):
            check_counted(a, b)
    elif isinstance(given_value, dict):
        assert isinstance(out, dict)
        members = {k: v for k, v in out.items() if k != DROPPED}
        if DROPPED in out:
            assert read_pager(out[DROPPED])["total_items"] == len(given_value) > len(members)
            assert members.keys() < given_value.keys()
        else:
            assert members.keys() == given_value.keys()
        for k, v in members.items():
            check_counted(given_value[k], v)
    elif isinstance(given_value, str):
        assert out == given_value or re.fullmatch(MARKER, out), out
    else:
        assert same(given_value, out)


@settings(settings.get_profile("nolvex-json"))
@given(VALUES, st.sampled_from([None, 1]))
def test_every_json_output_is_json_and_counts_what_it_drops(value, indent):
    text = json.dumps(value, indent=indent, ensure_ascii=False).ljust(512)
    out = json.loads(rc(text))
    check_counted(value, out)
