"""Inputs that route_and_compress cuts to a small result, beside the time our own parser takes to
read them alone: what the road does past the parse should cost no more than the parse itself.

Takes the inputs of json_shapes.py (every file of ../shared/data/json and the generated arrays),
keeps those of 64 KB or more whose output is at most a tenth of them, and prints per input the
time of route_and_compress, the time of json::parse on the same bytes (bench/json_bench.cpp,
built as json_bench.py builds it), and their ratio; at the end the same over all of them together.
Both sides are timed alike: the best of five rounds of the mean time of one call, each round
repeating the call for 0.2 s.

    python bench/small_results.py [DATA_DIR]
"""

import os
import subprocess
import tempfile

import json_shapes
from json_bench import build
from nolvex._core import route_and_compress
from timing import best_round_average

MIN_BYTES = 64 * 1024
SMALL = 0.1  # an output at most this share of its input is a small result


def parse_seconds(exe, named_texts):
    """Our parser's best time on each text, in order, from one run of the bench binary."""
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for i, (_, text) in enumerate(named_texts):
            path = os.path.join(folder, f"{i}.json")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            paths.append(path)
        out = subprocess.run([exe, *paths], check=True, capture_output=True, text=True).stdout
    rates = {}
    for line in out.splitlines():
        path, phase, rate = line.split("\t")
        if phase == "parse":
            rates[path] = float(rate)
    return [len(text.encode()) / 1e6 / rates[path] for path, (_, text) in zip(paths, named_texts)]


def main():
    exe = build()
    small = []
    for name, text in json_shapes.inputs():
        size = len(text.encode())
        if size < MIN_BYTES:
            continue
        out = route_and_compress(text)
        if len(out.encode()) <= SMALL * size:
            small.append((name, text))
    parsed = parse_seconds(exe, small)
    print(f"{'input':50} {'MB':>7} {'out/in':>7} {'ours ms':>9} {'parse ms':>9} {'x parse':>8}")
    total_ours = total_parse = total_mb = 0.0
    for (name, text), parse in zip(small, parsed):
        ours, out = best_round_average(lambda: route_and_compress(text))
        mb = len(text.encode()) / 1e6
        print(f"{name[:50]:50} {mb:7.2f} {len(out.encode()) / 1e6 / mb:7.3f} {ours * 1e3:9.2f}"
              f" {parse * 1e3:9.2f} {ours / parse:8.2f}", flush=True)
        total_ours += ours
        total_parse += parse
        total_mb += mb
    if small:
        print(f"\n{'all of them together':50} {total_mb:7.2f} {'':7} {total_ours * 1e3:9.2f}"
              f" {total_parse * 1e3:9.2f} {total_ours / total_parse:8.2f}")


if __name__ == "__main__":
    main()
