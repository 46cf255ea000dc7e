#!/usr/bin/env python3
"""Side-by-side throughput of the JSON layer against Python's json and orjson.

Builds bench/json_bench.cpp with the JSON sources (release flags), then for each
file of 1 to 50 MB (the shared data when present, else generated) prints MB/s of
parse, compact write and pretty write, and the ratio of parse + compact write
against each peer's loads + dumps on the same bytes, all measured in this run.

    python3 bench/json_bench.py [files...]
"""
import glob
import json
import os
import random
import subprocess
import sys
import tempfile
import time

from shared_data import ROOT as SHARED_ROOT

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = str(SHARED_ROOT)
MIN_BYTES, MAX_BYTES = 1_000_000, 50_000_000

try:
    import orjson
except ImportError:  # the orjson columns are printed only where it is installed
    orjson = None


def build():
    out = os.path.join(ROOT, "build", "bench", "json_bench")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    srcs = [os.path.join(ROOT, "bench", "json_bench.cpp")]
    srcs += sorted(glob.glob(os.path.join(ROOT, "src", "json", "*.cpp")))
    srcs += [os.path.join(ROOT, "src", "text", "unicode.cpp"),
             os.path.join(ROOT, "src", "support", "panic.cpp")]
    libs = subprocess.run(["pkg-config", "--libs", "icu-uc"], capture_output=True,
                          text=True).stdout.split() or ["-licuuc", "-licudata"]
    cxx = os.environ.get("CXX", "c++")
    subprocess.run([cxx, "-std=c++23", "-O2", "-DNDEBUG", "-I", os.path.join(ROOT, "src"),
                    *srcs, "-o", out, *libs], check=True)
    return out


def generated():
    rng = random.Random(7)
    rows = [{"id": i, "name": "user%d" % i, "score": rng.random() * 100,
             "tags": ["a", "b\n", "\u00e9"][: i % 4], "ok": i % 3 == 0, "parent": None}
            for i in range(60000)]
    fd, path = tempfile.mkstemp(suffix=".json")
    with os.fdopen(fd, "w") as f:
        json.dump(rows, f)
    return [path]


def files(args):
    if args:
        return args
    found = [p for p in sorted(glob.glob(os.path.join(DATA, "json", "*.json")) +
                               glob.glob(os.path.join(DATA, "openapi", "*.json")))
             if MIN_BYTES <= os.path.getsize(p) <= MAX_BYTES]
    return found or generated()


def best(fn, data):
    result = float("inf")
    for _ in range(5):
        reps, start = 0, time.perf_counter()
        while True:
            fn(data)
            reps += 1
            elapsed = time.perf_counter() - start
            if elapsed >= 0.2:
                break
        result = min(result, elapsed / reps)
    return result


def main():
    exe = build()
    paths = files(sys.argv[1:])
    print("%-40s %6s %7s %7s %7s | %8s %8s %8s | %7s %9s" % (
        "file", "MB", "parse", "compact", "pretty", "ours p+c", "json l+d", "orjson",
        "vs json", "vs orjson"))
    for path in paths:
        raw = open(path, "rb").read()
        mb = len(raw) / 1e6
        text = raw.decode("utf-8")
        # Ours and the peers are timed back to back on each file, so that a
        # change in the machine's load touches both sides alike.
        ours = {}
        out = subprocess.run([exe, path], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            _, phase, rate = line.split("\t")
            ours[phase] = float(rate)
        p, c, pr = (ours.get(k, float("nan")) for k in ("parse", "compact", "pretty"))
        both = mb / (mb / p + mb / c)
        json_rate = mb / best(lambda s: json.dumps(json.loads(s), separators=(",", ":"),
                                                   ensure_ascii=False), text)
        orjson_rate = mb / best(lambda b: orjson.dumps(orjson.loads(b)), raw) if orjson else None
        print("%-40s %6.2f %7.1f %7.1f %7.1f | %8.1f %8.1f %8s | %7.2f %9s" % (
            os.path.basename(path)[:40], mb, p, c, pr, both, json_rate,
            "%.1f" % orjson_rate if orjson_rate else "-", both / json_rate,
            "%.2f" % (both / orjson_rate) if orjson_rate else "-"))
    print("MB/s of input bytes. 'ours p+c' is parse then compact write; the peers run "
          "loads then dumps (compact) on the same file.")


if __name__ == "__main__":
    main()
