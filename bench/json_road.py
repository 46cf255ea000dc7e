"""The JSON road of route_and_compress on real JSON arrays and on large
generated ones, side by side with the least a Python caller would do to the
same text: `json.loads` and a compact, key-sorted `json.dumps`. Prints MB/s of
both, our speed over the peer's, and the size of our output over the input.

    python bench/json_road.py [DATA_DIR]

DATA_DIR defaults to /work/shared/data/json.
"""

import json
import pathlib
import random
import sys

from nolvex._core import route_and_compress
from timing import best_of

DATA = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "/work/shared/data/json")


def generated():
    rng = random.Random(11)
    yield "1M numbers", json.dumps([rng.randint(0, 10**6) for _ in range(1_000_000)])
    yield "200k strings", json.dumps([f"line {i} " + "x" * rng.randint(0, 60) for i in range(200_000)])
    yield "2k docs with long texts", json.dumps(
        [[f"{i}", "t" * (200 + i % 400), {"k": "v" * (250 + i % 50)}, i] for i in range(2_000)])
    wide = {f"key{i:04d}": "value " * 20 for i in range(5_000)}
    yield "object of 5k large members", json.dumps([wide])


def inputs():
    if DATA.is_dir():
        for p in sorted(DATA.glob("*.json")):
            yield p.name, p.read_text(encoding="utf-8")
    yield from generated()


def peer(text):
    return json.dumps(json.loads(text), separators=(",", ":"), sort_keys=True, ensure_ascii=False)


def main():
    print(f"{'input':58} {'MB':>7} {'ours MB/s':>10} {'peer MB/s':>10} {'x peer':>7} {'out/in':>7}")
    for name, text in inputs():
        mb = len(text.encode()) / 1e6
        ours, out = best_of(lambda: route_and_compress(text))
        theirs, _ = best_of(lambda: peer(text))
        print(f"{name[:58]:58} {mb:7.2f} {mb / ours:10.1f} {mb / theirs:10.1f} {theirs / ours:7.2f}"
              f" {len(out.encode()) / len(text.encode()):7.3f}")


if __name__ == "__main__":
    main()
