"""Digests of route_and_compress's output over every input the benchmarks and tests hand it, so a
speed or tidying change can show that no output moved by a byte: every file under ../shared/data,
slices of its JSON arrays, the test fixtures, and the generated inputs of json_shapes.py and
text_roads_vs_grep.py.

    python bench/output_digest.py OUT.json             # write the digests
    python bench/output_digest.py OUT.json OLD.json    # write them and list what differs from OLD
"""

import hashlib
import json
import pathlib
import random
import sys

import json_shapes
import text_roads_vs_grep
from nolvex._core import route_and_compress
from shared_data import data_dir

REPO = pathlib.Path(__file__).resolve().parents[1]
# Both benchmarks read a data folder from their own first argument; ours is the output file.
json_shapes.DATA = data_dir("json", required=False)
text_roads_vs_grep.DATA = data_dir(required=False)

SLICES = (5, 20, 60, 200, 1000)


def files(folder):
    for p in sorted(folder.rglob("*")):
        if p.is_file():
            try:
                yield p, p.read_bytes().decode("utf-8")
            except UnicodeDecodeError:
                continue


def slices_of(name, text):
    try:
        value = json.loads(text)
    except ValueError:
        return
    if not isinstance(value, list):
        return
    rng = random.Random(7)
    for n in SLICES:
        if len(value) > n:
            yield f"{name}[:{n}]", json.dumps(value[:n])
            i = rng.randrange(0, len(value) - n)
            yield f"{name}[{i}:+{n}] compact", json.dumps(value[i:i + n], separators=(",", ":"))


def inputs():
    shared = data_dir(required=False)
    if shared is not None and shared.is_dir():
        for p, text in files(shared):
            name = "data/" + str(p.relative_to(shared))
            yield name, text
            yield from slices_of(name, text)
    fixtures = REPO / "tests" / "python" / "fixtures"
    for p, text in files(fixtures):
        yield "fixtures/" + str(p.relative_to(fixtures)), text
    for name, text in json_shapes.inputs():
        yield "json_shapes/" + name, text
    for label, _road, _pattern, _sep, text in text_roads_vs_grep.inputs():
        yield "text_roads/" + label, text
        yield "text_roads/" + label + " 1MB", text_roads_vs_grep.head(text, 1_000_000, _sep)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    digests = {}
    for name, text in inputs():
        digests[name] = hashlib.sha256(route_and_compress(text).encode("utf-8", "surrogatepass")).hexdigest()
    pathlib.Path(sys.argv[1]).write_text(json.dumps(digests, indent=0, sort_keys=True) + "\n")
    print(f"{len(digests)} outputs digested into {sys.argv[1]}")
    if len(sys.argv) == 3:
        old = json.loads(pathlib.Path(sys.argv[2]).read_text())
        moved = sorted(k for k in digests.keys() & old.keys() if digests[k] != old[k])
        for k in moved:
            print("differs:", k)
        # An input left out (its data folder not found) proves nothing: it fails the check too.
        missing = sorted(old.keys() - digests.keys())
        for k in missing:
            print("missing:", k)
        print("identical" if not moved and not missing
              else f"{len(moved)} outputs differ, {len(missing)} missing")
        sys.exit(1 if moved or missing else 0)


if __name__ == "__main__":
    main()
