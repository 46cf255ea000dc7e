"""dependency_graph_build on real and generated repositories, side by side in the
same run with Python's json.loads of the repository's own lock file: the whole
graph (five scans of the tree, the manifest and the lock file read and parsed)
against one json.loads of that lock file (of every lock file in the tree, for a
tree without one at its root). Prints both times and their ratio.

    python bench/dependency_graph.py [TREES_DIR]

TREES_DIR defaults to ../shared/data/trees beside the repository; the generated
repository (a small source tree and a 20 MB package-lock.json) is always run.
"""

import json
import pathlib
import random
import sys
import tarfile
import tempfile

from nolvex._core import dependency_graph_build
from shared_data import data_dir
from timing import best_of

SDKS = ["stripe", "openai", "@anthropic-ai/sdk", "twilio", "@octokit/rest"]


def generated_lock(target_bytes, rng):
    """A package-lock.json of the current npm form, grown to about `target_bytes`."""
    packages = {"": {"name": "app", "version": "1.0.0",
                     "dependencies": {name: "^1.0.0" for name in SDKS}}}
    for name in SDKS:
        packages[f"node_modules/{name}"] = {"version": "1.4.2", "resolved": f"https://registry.example.org/{name}",
                                            "integrity": "sha512-" + "A" * 86 + "=="}
    size, i = 0, 0
    while size < target_bytes:
        name = f"pkg-{i:06d}"
        deps = {f"pkg-{rng.randrange(max(i, 1)):06d}": f"^{rng.randint(0, 9)}.{rng.randint(0, 20)}.0"
                for _ in range(rng.randint(0, 6))}
        entry = {"version": f"{rng.randint(0, 9)}.{rng.randint(0, 30)}.{rng.randint(0, 99)}",
                 "resolved": f"https://registry.example.org/{name}/-/{name}-1.0.0.tgz",
                 "integrity": "sha512-" + "".join(rng.choice("ABCDEFGHabcdefgh0123456789+/") for _ in range(86)) + "==",
                 "dev": rng.random() < 0.5, "license": "MIT"}
        if deps:
            entry["dependencies"] = deps
        if rng.random() < 0.2:
            entry["engines"] = {"node": ">=14"}
        text = json.dumps(entry, indent=2)
        packages[f"node_modules/{name}"] = entry
        size += len(text) + len(name) + 20
        i += 1
    return json.dumps({"name": "app", "version": "1.0.0", "lockfileVersion": 3, "requires": True,
                       "packages": packages}, indent=2) + "\n"


def make_generated(root):
    root.mkdir()
    rng = random.Random(7)
    (root / "package.json").write_text(json.dumps({"name": "app", "dependencies": {n: "^1.0.0" for n in SDKS}}))
    (root / "package-lock.json").write_text(generated_lock(17_850_000, rng))  # about 20 MB written
    for d in range(20):
        folder = root / "src" / f"mod{d}"
        folder.mkdir(parents=True)
        for f in range(10):
            lines = [f"export function f{k}(x) {{ return x + {k}; }}" for k in range(40)]
            if f % 3 == 0:
                lines.insert(5, "await stripe.charges.create({ amount: 100 });")
            if f % 4 == 0:
                lines.insert(9, "const r = await client.chat.completions.create({ model: 'm' });")
            (folder / f"file{f}.ts").write_text("\n".join(lines) + "\n")
    return root


def compare(label, root, locks):
    texts = [p.read_text() for p in locks]
    t_graph, out = best_of(lambda: dependency_graph_build(str(root)), budget=3.0, most=10)
    t_loads, _ = best_of(lambda: [json.loads(t) for t in texts], budget=3.0, most=10)
    deps = len(json.loads(out)["manifest_deps"])
    size = sum(len(t) for t in texts) / 1e6
    print(f"{label:<58} {len(texts):3d} lock(s) {size:6.2f} MB  graph {t_graph * 1e3:8.1f} ms  "
          f"json.loads {t_loads * 1e3:8.1f} ms  graph/json.loads {t_graph / t_loads:6.2f}  "
          f"({deps} manifest deps)")


def main():
    trees = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else data_dir("trees", required=False)
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        for archive in sorted(trees.glob("stripe-samples*.tar.gz")) if trees else []:
            out = tmp / archive.name.split(".")[0]
            out.mkdir()
            with tarfile.open(archive) as t:
                t.extractall(out)
            (tree,) = [p for p in out.iterdir() if p.is_dir()]
            # The whole tree has no manifest at its root: its peer parses every lock file it holds.
            compare(f"{tree.name} (whole tree)", tree, sorted(tree.rglob("package-lock.json")))
            # The largest lock file that the graph reads: npm's, in a folder without other locks.
            npm_locks = sorted((p for p in tree.rglob("package-lock.json")
                                if not (p.parent / "yarn.lock").exists() and not (p.parent / "pnpm-lock.yaml").exists()),
                               key=lambda p: p.stat().st_size)
            biggest = npm_locks[-1]
            compare(f"{tree.name}/{biggest.parent.relative_to(tree)}", biggest.parent, [biggest])
        gen = make_generated(tmp / "generated")
        compare("generated (200 sources, 20 MB lock)", gen, [gen / "package-lock.json"])


if __name__ == "__main__":
    main()
