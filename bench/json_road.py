"""The JSON road of route_and_compress on real JSON arrays and on large
generated ones, side by side with the least a Python caller would do to the
same text: `json.loads` and a compact, key-sorted `json.dumps`, and orjson's
loads and key-sorted dumps where it is installed. Prints MB/s of each, our
speed over each peer's, and the size of our output over the input.

    python bench/json_road.py [DATA_DIR]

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
except ImportError:  # the orjson columns are printed only where it is installed
    orjson = None

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else data_dir("json", required=False)


def generated():
    rng = random.Random(11)
    yield "1M numbers", json.dumps([rng.randint(0, 10**6) for _ in range(1_000_000)])
    yield "200k strings", json.dumps([f"line {i} " + "x" * rng.randint(0, 60) for i in range(200_000)])
    yield "2k docs with long texts", json.dumps(
        [[f"{i}", "t" * (200 + i % 400), {"k": "v" * (250 + i % 50)}, i] for i in range(2_000)])
    wide = {f"key{i:04d}": "value " * 20 for i in range(5_000)}
    yield "object of 5k large members", json.dumps([wide])


def inputs():
    if DATA is not None and DATA.is_dir():
        for p in sorted(DATA.glob("*.json")):
            yield p.name, p.read_text(encoding="utf-8")
    yield from generated()


def peer(text):
    return json.dumps(json.loads(text), separators=(",", ":"), sort_keys=True, ensure_ascii=False)


def orjson_peer(raw):
    return orjson.dumps(orjson.loads(raw), option=orjson.OPT_SORT_KEYS)


def main():
    print(f"{'input':50} {'MB':>6} {'ours MB/s':>10} {'json MB/s':>10} {'x json':>7}"
          f" {'orjson MB/s':>12} {'x orjson':>9} {'out/in':>7}")
    for name, text in inputs():
        raw = text.encode()
        mb = len(raw) / 1e6
        ours, out = best_of(lambda: route_and_compress(text))
        theirs, _ = best_of(lambda: peer(text))
        if orjson:
            fast, _ = best_of(lambda: orjson_peer(raw))
            fast_cols = f" {mb / fast:12.1f} {fast / ours:9.2f}"
        else:
            fast_cols = f" {'-':>12} {'-':>9}"
        print(f"{name[:50]:50} {mb:6.2f} {mb / ours:10.1f} {mb / theirs:10.1f} {theirs / ours:7.2f}"
              f"{fast_cols} {len(out.encode()) / len(raw):7.3f}")


if __name__ == "__main__":
    main()
