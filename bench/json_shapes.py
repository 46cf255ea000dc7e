"""The JSON road of route_and_compress across the shapes of array a caller sends: every real
file under ../shared/data/json at its own size, and generated arrays of nine shapes at 64 KB,
1 MB and 10 MB. Side by side in one run with orjson's loads and key-sorted dumps (where it is
installed) and with Python's json.loads and compact key-sorted json.dumps. Prints, per input,
MB/s of each, our speed over orjson's, and the size of our output over the input; at the end
the same over all inputs together (total bytes over total best times).

    python bench/json_shapes.py [DATA_DIR]

DATA_DIR defaults to ../shared/data/json beside the repository.
"""

import json
import pathlib
import random
import sys

from nolvex._core import route_and_compress
from shared_data import data_dir
from timing import best_of

try:
    import orjson
except ImportError:  # the orjson columns print "-" where it is not installed
    orjson = None

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else data_dir("json")
SIZES = (("64KB", 64 * 1024), ("1MB", 1_000_000), ("10MB", 10_000_000))
RUNS, BUDGET = 3, 2.0  # best of at most 3 runs, and no new run once an input has used 2 s

WORDS = ("alpha beta gamma delta request response timeout retry cache index shard replica "
         "worker queue batch stream token session account invoice charge refund customer "
         "payload header status region cluster node volume backup snapshot").split()
LEVELS = ("INFO",) * 40 + ("DEBUG",) * 10 + ("WARN",) * 3
ERROR_WORDS = ("ERROR connection refused", "FATAL out of memory", "Exception: null pointer",
               "failed to write block", "panic: index out of range", "Traceback (most recent call)")


def corpus(rng, size=200_000):
    return " ".join(rng.choice(WORDS) for _ in range(size // 6))


def text_of(rng, text, low, high):
    n = rng.randint(low, high)
    start = rng.randrange(0, len(text) - n)
    return text[start:start + n]


def mixed_row(rng, i, text):
    return [i, f"user-{rng.randrange(10**5)}", round(rng.uniform(-1e3, 1e3), 3), rng.random() < 0.5,
            None if i % 7 == 0 else rng.choice(WORDS), rng.randrange(-2**40, 2**40)]


def short_string(rng, i, text):
    return text_of(rng, text, 3, 20)


def long_string(rng, i, text):
    return text_of(rng, text, 500, 5_000)


def integer(rng, i, text):
    return rng.choice((rng.randrange(100), rng.randrange(-10**6, 10**6), rng.randrange(2**62)))


def floating(rng, i, text):
    return rng.choice((round(rng.random(), 4), rng.uniform(-1e9, 1e9), rng.gauss(0, 1e-6)))


def long_text_object(rng, i, text):
    return {"id": i, "title": text_of(rng, text, 20, 80), "body": text_of(rng, text, 200, 2_000),
            "author": f"author{rng.randrange(500)}", "created": 1_700_000_000 + i * 37,
            "draft": rng.random() < 0.1}


def nested_fixture(rng, i, text):
    return {
        "id": i,
        "request": {"method": rng.choice(("GET", "POST")), "url": f"/v1/items/{i}",
                    "headers": {"accept": "application/json", "x-trace": f"{rng.getrandbits(64):x}"}},
        "response": {
            "status": 200,
            "body": {"data": [
                {"node": {"id": f"n{i}-{k}", "owner": {"login": rng.choice(WORDS),
                                                       "profile": {"links": [{"rel": "self",
                                                                              "href": f"/u/{k}",
                                                                              "meta": {"depth": 6}}]}},
                          "labels": [{"name": rng.choice(WORDS), "color": f"{rng.getrandbits(24):06x}"}
                                     for _ in range(rng.randint(0, 3))]}}
                for k in range(rng.randint(1, 4))],
                "page": {"next": f"/v1/items?after={i}", "count": rng.randrange(100)}},
        },
    }


def key_sets(rng, count=150):
    pool = [f"{rng.choice(WORDS)}_{n}" for n in range(400)]
    return [sorted(rng.sample(pool, rng.randint(3, 12))) for _ in range(count)]


KEY_SETS = key_sets(random.Random(5))


def many_key_sets(rng, i, text):
    keys = KEY_SETS[i % len(KEY_SETS)]
    return {k: (rng.randrange(10**4) if n % 2 else rng.choice(WORDS)) for n, k in enumerate(keys)}


def log_row(rng, i, text):
    outlier = i % 499 == 0
    return {"ts": 1_700_000_000_000 + i * 13, "level": "ERROR" if outlier else rng.choice(LEVELS),
            "service": rng.choice(WORDS[:8]),
            "msg": rng.choice(ERROR_WORDS) if outlier else text_of(rng, text, 20, 90),
            "latency_ms": rng.randint(90_000, 900_000) if i % 997 == 0 else rng.randint(1, 80),
            "code": 500 if outlier else 200}


SHAPES = (
    ("mixed scalar rows", mixed_row),
    ("short strings", short_string),
    ("long strings", long_string),
    ("integers", integer),
    ("floats", floating),
    ("objects with long texts", long_text_object),
    ("nested fixtures", nested_fixture),
    ("150 key sets", many_key_sets),
    ("rows with errors, outliers", log_row),
)


def arrays_of(make, seed):
    """JSON arrays of values from `make`, one per size in SIZES, each the shortest prefix of one
    run of values that reaches that many bytes (values are generated once, for the largest)."""
    rng = random.Random(seed)
    text = corpus(rng)
    parts, total, i = [], 2, 0
    for label, size in SIZES:
        while total < size:
            part = json.dumps(make(rng, i, text))
            parts.append(part)
            total += len(part) + 2
            i += 1
        yield label, "[" + ", ".join(parts) + "]"


def inputs():
    if DATA is not None and DATA.is_dir():
        for p in sorted(DATA.glob("*.json")):
            yield p.name, p.read_text(encoding="utf-8")
    for seed, (shape, make) in enumerate(SHAPES):
        for label, text in arrays_of(make, seed):
            yield f"{shape} {label}", text


def json_peer(text):
    return json.dumps(json.loads(text), separators=(",", ":"), sort_keys=True, ensure_ascii=False)


def orjson_peer(raw):
    return orjson.dumps(orjson.loads(raw), option=orjson.OPT_SORT_KEYS)


def timed(fn):
    return best_of(fn, budget=BUDGET, most=RUNS)


def row(name, mb, ours, fast, slow, out_in):
    fast_cols = f" {mb / fast:12.1f} {fast / ours:9.2f}" if fast is not None else f" {'-':>12} {'-':>9}"
    print(f"{name[:50]:50} {mb:7.2f} {mb / ours:10.1f}{fast_cols} {mb / slow:10.1f} {out_in:7.3f}",
          flush=True)


def main():
    print(f"{'input':50} {'MB':>7} {'ours MB/s':>10} {'orjson MB/s':>12} {'x orjson':>9}"
          f" {'json MB/s':>10} {'out/in':>7}")
    total_mb = total_ours = total_fast = total_slow = total_out = 0.0
    for name, text in inputs():
        raw = text.encode()
        mb = len(raw) / 1e6
        ours, out = timed(lambda: route_and_compress(text))
        fast = timed(lambda: orjson_peer(raw))[0] if orjson else None
        slow, _ = timed(lambda: json_peer(text))
        out_bytes = len(out.encode())
        row(name, mb, ours, fast, slow, out_bytes / len(raw))
        total_mb += mb
        total_ours += ours
        total_slow += slow
        total_out += out_bytes / 1e6
        if fast is not None:
            total_fast += fast
    print()
    row("all inputs together", total_mb, total_ours, total_fast if orjson else None, total_slow,
        total_out / total_mb)


if __name__ == "__main__":
    main()
