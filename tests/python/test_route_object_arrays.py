"""route_and_compress on arrays of objects: kept whole, replaced by the
csv-schema text of a lossless compaction, or cut to a few rows that end with
the pager of the stored array."""

import json
import pathlib

import pytest

from nolvex._core import route_and_compress as rc

WORDS = (
    "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et dolore "
    "magna aliqua ut enim ad minim veniam quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo "
    "consequat duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore eu fugiat nulla pariatur"
)
DATA = pathlib.Path(__file__).resolve().parents[2] / ".." / "shared" / "data" / "json"


def compact(value):
    # The system's compact writer for the ints, strings and plain floats used here.
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


def padded(value):
    text = json.dumps(value, indent=2)
    return text + " " * max(0, 512 - len(text.encode()))


def pager(key, total, first):
    return {"_ccr_dropped": compact({"_nolvex_pager": {
        "hash": key,
        "instruction": f"Call nolvex_expand('{key}', index) to retrieve specific rows",
        "total_items": total,
        "valid_indices": f"{first}..{total - 1}",
    }})}


def table_cases():
    cases = {}
    cases["rows without keys"] = (padded([{}] * 9), "[9]{}\n" + "\n" * 9)

    rows = [{"id": i, "name": f"user{i}"} for i in range(12)]
    for i, v in [(1, "a,b"), (2, 'say "hi"'), (3, None), (4, ""), (5, " lead;semi")] + [(j, "ok") for j in range(6, 11)]:
        rows[i]["note"] = v
    cases["quoting and empty fields"] = (padded(rows), (
        "[12]{id:int,name:string,note:string?}\n0,user0,\n1,user1,\"a,b\"\n2,user2,\"say \"\"hi\"\"\"\n"
        "3,user3,\n4,user4,\n5,user5, lead;semi\n" + "".join(f"{i},user{i},ok\n" for i in range(6, 11)) + "11,user11,\n"))

    floats = [3.0, -0.0, 1e16, 1e-7, 0.5, 1e-5, 123.0, 2.0 ** 60, 1e21, 7.25]
    texts = ["3.0", "-0.0", "1e+16", "1e-7", "0.5", "0.00001", "123.0", "1.152921504606847e+18", "1e+21", "7.25"]
    rows = [{"n": 1 if i % 2 == 0 else 2.5, "f": floats[i], "b": i % 3 == 0} for i in range(10)]
    cases["column types and number texts"] = (padded(rows), "[10]{b:bool,f:float,n:json}\n" + "".join(
        f"{'true' if i % 3 == 0 else 'false'},{texts[i]},{'1' if i % 2 == 0 else '2.5'}\n" for i in range(10)))

    rows = [{"kind": "a", "a1": i, "a2": i + 1, "a3": i + 2, "a4": i + 3} for i in range(5)]
    rows += [{"kind": "b", "b1": i, "b2": i + 1, "b3": i + 2, "b4": i + 3} for i in range(4)]
    rows += [{"kind": "c,x", "c1": 1, "c2": 2, "c3": 3, "c4": 4}]
    cases["buckets with a value-column fallback"] = (padded(rows), (
        "__buckets:kind\n__key:a\n[5]{a1:int,a2:int,a3:int,a4:int,kind:string}\n"
        + "".join(f"{i},{i+1},{i+2},{i+3},a\n" for i in range(5))
        + "__key:b\n[4]{b1:int,b2:int,b3:int,b4:int,kind:string}\n"
        + "".join(f"{i},{i+1},{i+2},{i+3},b\n" for i in range(4))
        + '__key:"c,x"\n[1]{value:json}\n"{""c1"":1,""c2"":2,""c3"":3,""c4"":4,""kind"":""c,x""}"\n'))

    rows = [{"id": i, **({} if i == 3 else {"user": {"uid": 100 + i, "name": f"n{i}"}})} for i in range(10)]
    cases["object column spread"] = (padded(rows), "[10]{id:int,user.name:string?,user.uid:int?}\n"
                                     + "".join("3,,\n" if i == 3 else f"{i},n{i},{100+i}\n" for i in range(10)))
    rows = [{"id": i, "payload": json.dumps({"x": i, "y": f"v{i}"})} for i in range(10)]
    cases["strings holding objects spread"] = (padded(rows), "[10]{id:int,payload.x:int,payload.y:string}\n"
                                               + "".join(f"{i},{i},v{i}\n" for i in range(10)))

    rows = [{"id": i, "readings": [{"temperature_celsius": i * 10 + j} for j in range(8)]} for i in range(9)]

    def nested(i):
        form = {"_compaction": "table", "_kept": 8, "_rows": [[i * 10 + j] for j in range(8)],
                "_schema": [{"name": "temperature_celsius", "type": "int"}], "_total": 8}
        return '"' + compact(form).replace('"', '""') + '"'
    cases["nested compaction"] = (json.dumps(rows), "[9]{id:int,readings:json}\n"
                                  + "".join(f"{i},{nested(i)}\n" for i in range(9)))

    lorem = ("lorem ipsum dolor sit amet " * 20)[:257]
    html = ("<p>hello</p>" * 200)[:1280]
    hexs = "0123456789abcdef" * 100
    bodies = ["x" * 256, lorem, html, hexs[:1500], hexs[:150] + " " + hexs[:149], "[1, 2]"] + ["short"] * 4
    rows = [{"id": i, "body": b} for i, b in enumerate(bodies)]
    cases["long cells offloaded"] = (json.dumps(rows), (
        "[10]{body:string,id:int}\n" + "x" * 256 + ",0\n"
        '"<<ccr:e2aeb5279162,string,257B>>",1\n"<<ccr:9b8c065a20f7,html,1.2KB>>",2\n'
        '"<<ccr:9418a18f0563,base64,1.5KB>>",3\n"<<ccr:5cda8f64b5a2,string,300B>>",4\n"[1,2]",5\n'
        + "".join(f"short,{i}\n" for i in range(6, 10))))

    rows = [{"id": i, "name": f"user{i}", "active": i % 2 == 0} for i in range(20)]
    cases["plain table"] = (json.dumps(rows), "[20]{active:bool,id:int,name:string}\n" + "".join(
        f"{'true' if i % 2 == 0 else 'false'},{i},user{i}\n" for i in range(20)))
    return cases


@pytest.mark.parametrize("name", list(table_cases()))
def test_lossless_compaction_replaces_the_array(name):
    text, table = table_cases()[name]
    assert len(text.encode()) >= 512
    assert rc(text) == json.dumps(table, ensure_ascii=False)


def test_header_names_that_would_break_it_are_quoted():
    rows = [{"a,b": i, "c:d": f"v{i}", "e\nf": True} for i in range(20)]
    expected = '[20]{"a,b":int,"c:d":string,"e\nf":bool}\n' + "".join(f"{i},v{i},true\n" for i in range(20))
    assert rc(json.dumps(rows)) == json.dumps(expected)


def test_at_most_eight_rows_stay_whole():
    rows = [{"name": f"user-{i}", "id": i, "meta": {"z": i, "a": [i, i + 1]}} for i in range(8)]
    rows[0]["bio"] = "x" * 300  # rows of a crushed array are not walked
    assert rc(json.dumps(rows, indent=1)) == compact(rows)


def strategy_cases():
    def two(i):
        return f"{i:02d}"
    cases = {}
    rows = [{"id": i, "note": f"row {two(i)} " + WORDS[:193]} for i in range(12)]
    cases["unique rows without signal are kept"] = (rows, rows)
    rows = [{"id": i + 1, "score": round(0.99 - 0.03 * i, 2), "title": f"result {two(i)} " + WORDS[:190]}
            for i in range(20)]
    cases["top scores"] = (rows, rows[:3] + [pager("36e385a2f009", 20, 3)])
    rows = [{"id": i, "version": 2, "note": f"entry {two(i)} " + WORDS[:190]} for i in range(20)]
    cases["a constant number reads as a score"] = (rows, rows[:3] + [pager("0b64983bdb2b", 20, 3)])
    rows = [{"id": 100 + i, "body": WORDS[:200]} for i in range(20)]
    cases["sample anchors"] = (rows, [rows[1], rows[5], rows[19], pager("1d846648d19b", 20, 3)])
    rows = [{"m": f"entry-{two(i)}-" + "q" * 51} for i in range(10)]
    cases["sample of repeated content"] = (rows, [rows[1], rows[3], rows[9], pager("999f430a19bd", 10, 3)])
    odd = [dict(r) for r in rows]
    odd[5]["x"] = "yes"
    cases["odd row wins the middle"] = (odd, [odd[1], odd[5], odd[9], pager("3c6fdd9fb5b0", 10, 3)])
    failing = [dict(r) for r in rows]
    failing[6] = {"m": "entry-06-error" + "q" * 46}
    cases["error row protected"] = (failing, [failing[0], failing[1], failing[6], pager("a41962e65f1f", 10, 3)])
    rows = [{"t": f"2024-01-01T00:{two(i)}:00", "value": 10 if i < 20 else 100, "note": WORDS[:200]} for i in range(30)]
    cases["time series trimmed to the budget"] = (rows, rows[:3] + [pager("a600a69abdb7", 30, 3)])
    return cases


@pytest.mark.parametrize("name", list(strategy_cases()))
def test_rows_chosen_by_strategy(name):
    rows, expected = strategy_cases()[name]
    assert rc(json.dumps(rows)) == compact(expected)


def test_log_records_cluster():
    levels = ["info", "warn", "debug"]
    rows = []
    for i in range(40):
        detail = f"request {i:02d} served by worker {i % 7} " + WORDS[:200]  # too long and varied to compact
        if i == 17:
            detail += " after an error"
        rows.append({"detail": detail, "level": levels[i % 3], "message": f"handler {i % 10}"})
    out = json.loads(rc(json.dumps(rows)))
    assert out[:3] == [rows[0], rows[1], rows[17]]
    assert json.loads(out[3]["_ccr_dropped"])["_nolvex_pager"]["valid_indices"] == "3..39"


def test_many_distinct_keys_are_cut_not_tabled():
    rows = [{f"k{i:05d}": i} for i in range(20000)]
    out = json.loads(rc(json.dumps(rows)))
    # Every row holds a rare key, so all are protected and the first three stay.
    assert out[:3] == rows[:3]
    page = json.loads(out[3]["_ccr_dropped"])["_nolvex_pager"]
    assert (page["total_items"], page["valid_indices"]) == (20000, "3..19999")


def real_arrays():
    if not DATA.is_dir():
        return []
    return sorted(p for p in DATA.glob("*.json"))


@pytest.mark.skipif(not DATA.is_dir(), reason="real data not present")
@pytest.mark.parametrize("path", real_arrays(), ids=lambda p: p.name)
def test_real_arrays_keep_only_input_rows_and_announce_the_rest(path):
    text = path.read_text(encoding="utf-8")
    rows = json.loads(text)
    out = json.loads(rc(text))
    if isinstance(out, str) or not rows or not all(isinstance(r, dict) for r in rows):
        return
    pagers = [e for e in out if isinstance(e, dict) and set(e) == {"_ccr_dropped"}]
    kept = [e for e in out if not (isinstance(e, dict) and set(e) == {"_ccr_dropped"})]
    assert all(row in rows for row in kept)
    if len(kept) < len(rows):
        assert len(pagers) == 1 and out[-1] is pagers[0]
        page = json.loads(pagers[0]["_ccr_dropped"])["_nolvex_pager"]
        assert page["total_items"] == len(rows)
        assert page["valid_indices"] == f"{len(kept)}..{len(rows) - 1}"
    else:
        assert not pagers
