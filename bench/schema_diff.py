"""schema_diff on the real OpenAPI description pairs, side by side with the
parse alone that a Python caller would start from: `json.loads` of both texts
(no diff at all), and orjson's loads where it is installed. Prints the time per
pair, MB/s of input, and the time of the peer over ours (above 1: we are faster).

    python bench/schema_diff.py [DATA_DIR]

DATA_DIR defaults to ../shared/data/openapi beside the repository.
"""

import json
import pathlib
import sys

from nolvex._core import schema_diff
from shared_data import data_dir
from timing import best_of

try:
    import orjson
except ImportError:  # the orjson columns are printed only where it is installed
    orjson = None

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else data_dir("openapi")


def pairs():
    """Each older description with the newer one of the same API (names differ after "__")."""
    groups = {}
    for p in sorted(DATA.glob("*.json")):
        groups.setdefault(p.name.split("__")[0], []).append(p)
    for api, files in groups.items():
        if len(files) >= 2:
            old, new = sorted(files, key=lambda p: p.stat().st_size)[:2]
            yield api, old.read_text(encoding="utf-8"), new.read_text(encoding="utf-8")
    petstore = [DATA / "oai_v3.0_petstore.json", DATA / "oai_v3.0_petstore-expanded.json"]
    if all(p.is_file() for p in petstore):
        yield "oai_v3.0_petstore", *(p.read_text(encoding="utf-8") for p in petstore)


def main():
    header = f"{'pair':28} {'MB':>6} {'ours ms':>8} {'MB/s':>7} {'loads ms':>9} {'x loads':>8}"
    if orjson is not None:
        header += f" {'orjson ms':>10} {'x orjson':>9}"
    print(header)
    for name, old, new in pairs():
        mb = (len(old.encode()) + len(new.encode())) / 1e6
        budget = 2.0
        ours, _ = best_of(lambda: schema_diff(old, new), budget=budget)
        loads, _ = best_of(lambda: (json.loads(old), json.loads(new)), budget=budget)
        line = f"{name:28} {mb:6.2f} {ours * 1e3:8.2f} {mb / ours:7.1f} {loads * 1e3:9.2f} {loads / ours:8.2f}"
        if orjson is not None:
            raw_old, raw_new = old.encode(), new.encode()
            oj, _ = best_of(lambda: (orjson.loads(raw_old), orjson.loads(raw_new)), budget=budget)
            line += f" {oj * 1e3:10.2f} {oj / ours:9.2f}"
        print(line)


if __name__ == "__main__":
    main()
