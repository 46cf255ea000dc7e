"""inventory_scan, dependency_graph_build and dependency_graph_audit: small trees
that show each rule, the lock-file forms read through the graph's manifest
dependencies, and the real repositories of the shared data."""

import json
import os
import pathlib
import re
import tarfile

import pytest

from nolvex import _core as c

TREES = pathlib.Path(__file__).resolve().parents[2].parent / "shared" / "data" / "trees"
PROVIDERS = ["provider:stripe", "provider:openai", "provider:anthropic", "provider:twilio", "provider:github"]


def mk(root, files):
    for rel, text in files.items():
        p = root / rel
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_text(text)


def test_graph_of_empty_root(tmp_path):
    g = json.loads(c.dependency_graph_build(str(tmp_path)))
    assert [p["id"] for p in g["providers"]] == PROVIDERS
    assert (len(g["versions"]), len(g["contracts"])) == (5, 12)
    assert [v["is_deprecated"] for v in g["versions"]] == [False, False, False, True, False]
    assert all(g[k] == [] for k in ("manifest_deps", "wrappers", "callsites", "migrations"))
    assert [e["kind"] for e in g["edges"]] == ["Exposes"] * 17


PJ = json.dumps({"dependencies": {"stripe": "^14.2.0"}})
V9 = ("lockfileVersion: '9.0'\n\nimporters:\n\n  .:\n    dependencies:\n      stripe:\n        specifier: ^14.0.0\n"
      "        version: 14.5.0(peer@1.0.0)\n\npackages:\n\n  stripe@14.5.0:\n    resolution: {integrity: sha512-x}\n")
LOCK_FORMS = [  # files, expected [(id, declared, resolved)]
    pytest.param({"package.json": PJ}, [("manifest_dep:npm:stripe", "^14.2.0", "14.2.0")], id="no-lock"),
    pytest.param({"package.json": PJ, "yarn.lock": '# yarn lockfile v1\n\n\nstripe@^14.2.0:\n  version "14.5.0"\n'},
                 [("manifest_dep:yarn:stripe", "^14.2.0", "14.5.0")], id="yarn-classic"),
    pytest.param({"package.json": PJ, "yarn.lock": '__metadata:\n  version: 6\n\n"stripe@npm:^14.2.0":\n  version: 14.5.0\n'},
                 [("manifest_dep:yarn:stripe", "^14.2.0", "14.5.0")], id="yarn-berry"),
    pytest.param({"package.json": PJ, "yarn.lock": '  version "9.9.9"\nstripe@^14.2.0\n'},
                 [("manifest_dep:yarn:stripe", "^14.2.0", "14.2.0")], id="yarn-version-before-header"),
    pytest.param({"package.json": PJ, "pnpm-lock.yaml": "packages:\n  /stripe@14.5.0_peer@1.0.0:\n    resolution: x\n"},
                 [("manifest_dep:pnpm:stripe", "^14.2.0", "14.5.0")], id="pnpm-slash-key"),
    pytest.param({"package.json": PJ, "pnpm-lock.yaml": V9}, [("manifest_dep:pnpm:stripe", "^14.2.0", "14.5.0")],
                 id="pnpm-v9-importer"),
    pytest.param({"package.json": PJ, "pnpm-lock.yaml": "importers:\n  .:\n    dependencies:\n      stripe:\n        version:\n"},
                 [("manifest_dep:pnpm:stripe", "^14.2.0", "")], id="pnpm-empty-version"),
    pytest.param({"package.json": PJ, "pnpm-lock.yaml": "packages:\n  /x@1.0.0:\n    dependencies:\n"
                                                         "      stripe: 14.1.0(typescript@5.3.3)\n"},
                 [("manifest_dep:pnpm:stripe", "^14.2.0", "14.1.0")], id="pnpm-plain-key-with-peers"),
    pytest.param({"package.json": PJ, "package-lock.json": "not json"},
                 [("manifest_dep:npm:stripe", "^14.2.0", "14.2.0")], id="npm-lock-not-json"),
    pytest.param({"package.json": PJ, "package-lock.json": json.dumps({"dependencies": {"stripe": {"version": "14.1.0"}}})},
                 [("manifest_dep:npm:stripe", "^14.2.0", "14.1.0")], id="npm-lock-v1"),
    pytest.param({"package.json": PJ, "yarn.lock": 'stripe@^14.2.0:\n  version "14.5.0"\n', "package-lock.json": "{}"},
                 [("manifest_dep:yarn:stripe", "^14.2.0", "14.5.0")], id="yarn-before-npm"),
    pytest.param({"package.json": json.dumps({"dependencies": {"stripe": 14}, "devDependencies": {"stripe": "~13.0.0"}})},
                 [("manifest_dep:npm:stripe", "~13.0.0", "13.0.0")], id="dev-dependency-when-not-a-string"),
    pytest.param({"package.json": json.dumps({"dependencies": {"stripe": "~^1.0"}})},
                 [("manifest_dep:npm:stripe", "~^1.0", "^1.0")], id="fallback-strips-carets-then-tildes"),
    pytest.param({"Cargo.toml": '[dependencies]\nstripe = "0.25"\n',
                  "Cargo.lock": 'version = 3\n\n[[package]]\nname = "stripe"\nversion = "0.25.4"\n'},
                 [("manifest_dep:cargo:stripe", "0.25", "0.25.4")], id="cargo"),
    pytest.param({"Cargo.toml": '[dependencies]\nstripe = "0.25" # pinned\n', "Cargo.lock": ""},
                 [("manifest_dep:cargo:stripe", "0.25", "0.25")], id="cargo-comment"),
    pytest.param({"Cargo.lock": '[[package]]\nname = "stripe"\nversion = "0.25.4"\n'}, [], id="cargo-manifest-missing"),
    pytest.param({"Cargo.toml": '[dependencies]\nstripe = "0.25"\n'}, [], id="cargo-not-detectable"),
    pytest.param({}, [], id="nothing"),
]


@pytest.mark.parametrize("files,want", LOCK_FORMS)
def test_manifest_and_lock_forms(tmp_path, files, want):
    mk(tmp_path, files)
    g = json.loads(c.dependency_graph_build(str(tmp_path)))
    assert [(m["id"], m["declared_version"], m["resolved_version"]) for m in g["manifest_deps"]] == want
    assert [x["metadata"] for x in g["edges"] if x["kind"] == "Declares"] == ["v" + r for _, _, r in want]
    assert all(m["manifest_path"] == ("Cargo.toml" if ":cargo:" in m["id"] else "package.json")
               for m in g["manifest_deps"])


@pytest.mark.parametrize("make", [
    pytest.param(lambda p: p.mkdir(), id="directory"),
    pytest.param(os.mkfifo, id="fifo"),
    pytest.param(lambda p: p.symlink_to("/dev/zero"), id="link-to-device"),
])
@pytest.mark.parametrize("name", ["package-lock.json", "yarn.lock", "package.json"])
def test_files_that_are_not_regular_leave_the_package_out(tmp_path, make, name):
    mk(tmp_path, {"package.json": PJ, "package-lock.json": "{}"} if name == "package.json" else {"package.json": PJ})
    if name == "package.json":
        (tmp_path / name).unlink()
    make(tmp_path / name)
    assert json.loads(c.dependency_graph_build(str(tmp_path)))["manifest_deps"] == []


@pytest.mark.parametrize("fn", [c.inventory_scan, c.dependency_graph_build, c.dependency_graph_audit])
def test_root_must_be_text(fn):
    with pytest.raises(TypeError):
        fn(b".")
    with pytest.raises(TypeError):
        fn(repo_root=1)


# ---- the real repositories of the shared data

def _trees():
    return sorted(TREES.glob("*.tar.gz")) if TREES.is_dir() else []


@pytest.fixture(scope="module", params=_trees() or [None], ids=lambda p: p.name.split("_")[0] if p else "absent")
def tree(request, tmp_path_factory):
    if request.param is None:
        pytest.skip(f"no real trees: {TREES} is missing (lay the shared folder beside the repository)")
    out = tmp_path_factory.mktemp("tree")
    with tarfile.open(request.param) as t:
        t.extractall(out, filter="data") if hasattr(tarfile, "data_filter") else t.extractall(out)
    (root,) = [p for p in out.iterdir() if p.is_dir()]
    return root


def _string_member(doc, group, name):
    v = doc.get(group, {}) if isinstance(doc, dict) else {}
    v = v.get(name) if isinstance(v, dict) else None
    return v if isinstance(v, str) else None


def _yarn_versions(text, name):
    """Every version that a yarn.lock entry of `name` pins, read entry by entry."""
    found = set()
    for block in re.split(r"\n\s*\n", text):
        lines = block.splitlines()
        heads = [l for l in lines if not l.startswith(" ") and l.endswith(":")]
        if any(h.lstrip('"').startswith(name + "@") for h in heads):
            for l in lines:
                m = re.match(r'\s+version:? "?([^"\s]+)"?', l)
                if m:
                    found.add(m.group(1))
    return found


def test_real_tree_manifests_match_an_independent_reading(tree):
    packages = [p for prov in json.loads(c.dependency_graph_build(str(tree / "no-such-dir")))["providers"]
                for p in prov["sdk_packages"]]
    roots = sorted(p.parent for p in tree.rglob("package.json") if "node_modules" not in p.parts)
    assert roots, "the shared trees hold package.json files"
    checked = 0
    for root in roots:
        g = json.loads(c.dependency_graph_build(str(root)))
        manifest = json.loads((root / "package.json").read_text())
        manager = "pnpm" if (root / "pnpm-lock.yaml").exists() else "yarn" if (root / "yarn.lock").exists() else "npm"
        want = []
        for name in packages:
            declared = _string_member(manifest, "dependencies", name) or _string_member(manifest, "devDependencies", name)
            if declared is not None:
                want.append((f"manifest_dep:{manager}:{name}", name, declared))
        got = g["manifest_deps"]
        assert [(m["id"], m["package_name"], m["declared_version"]) for m in got] == want, root
        for m in got:
            fallback = m["declared_version"].lstrip("^").lstrip("~")
            if manager == "npm" and (root / "package-lock.json").exists():
                lock = json.loads((root / "package-lock.json").read_text())
                entry = lock.get("packages", {}).get("node_modules/" + m["package_name"]) or \
                    lock.get("dependencies", {}).get(m["package_name"]) or {}
                assert m["resolved_version"] == entry.get("version", fallback), root
            elif manager == "yarn":
                pinned = _yarn_versions((root / "yarn.lock").read_text(), m["package_name"])
                assert m["resolved_version"] in (pinned or {fallback}), root
            checked += 1
    assert checked > 0, "some real manifest declares a catalogue SDK"
