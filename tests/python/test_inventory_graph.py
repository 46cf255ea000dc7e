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


def test_inventory(tmp_path):
    mk(tmp_path, {"src/pay.ts": "stripe.charges.create({ amount: 100 });\nstripe.refunds.create({ charge: id });\n",
                  "src/ai.py": 'client.messages.create(model="m")\n',
                  "node_modules/stripe/index.js": "stripe.charges.create(x)\n",  # a skipped folder
                  "README.md": "stripe.charges.create(x)\n"})                    # not a scanned extension
    root = str(tmp_path)
    txt = c.inventory_scan(root)
    r = json.loads(txt)
    assert txt.endswith("}") and list(r) == ["repo_root", "dependencies", "files_scanned", "total_callsites"]
    assert r["repo_root"] == root and r["files_scanned"] == 2 and r["total_callsites"] == 4
    assert list(r["dependencies"][0]) == ["provider", "detected_version", "latest_version", "health",
                                          "callsite_count", "affected_files", "deprecation_deadline",
                                          "migration_guide_url"]
    assert [(d["provider"], d["health"], d["callsite_count"], d["affected_files"], d["deprecation_deadline"],
             d["latest_version"]) for d in r["dependencies"]] == [
        ("Stripe", "Behind", 2, [root + "/src/pay.ts"], "", "2026-02-15"),
        ("Anthropic", "Behind", 1, [root + "/src/ai.py"], "", "2024-10-22"),
        ("Twilio", "Deprecated", 1, [root + "/src/ai.py"], "2026-04-28", "5.x")]
    assert all(d["detected_version"] == "detected" and d["migration_guide_url"].startswith("https://")
               for d in r["dependencies"])
    missing = str(tmp_path / "missing")
    assert json.loads(c.inventory_scan(missing)) == {"repo_root": missing, "dependencies": [],
                                                     "files_scanned": 0, "total_callsites": 0}


def test_inventory_order_and_root_echo(tmp_path, monkeypatch):
    # GitHub is met first by the walk, Stripe last; the report keeps catalogue order.
    mk(tmp_path, {"a/gh.ts": "import { Octokit } from '@octokit/rest';\n",
                  "z/pay.js": "stripe.customers.create({})\nstripe.customers.create({})\n"})
    monkeypatch.chdir(tmp_path)
    r = json.loads(c.inventory_scan("."))
    assert r["repo_root"] == "."
    assert [(d["provider"], d["affected_files"]) for d in r["dependencies"]] == [
        ("Stripe", ["./z/pay.js"]), ("GitHub", ["./a/gh.ts"])]
    assert r["dependencies"][0]["callsite_count"] == 2
    assert json.loads(c.inventory_scan(repo_root=".")) == r


def test_graph_of_empty_root(tmp_path):
    g = json.loads(c.dependency_graph_build(str(tmp_path)))
    assert [p["id"] for p in g["providers"]] == PROVIDERS
    assert (len(g["versions"]), len(g["contracts"])) == (5, 12)
    assert [v["is_deprecated"] for v in g["versions"]] == [False, False, False, True, False]
    assert all(g[k] == [] for k in ("manifest_deps", "wrappers", "callsites", "migrations"))
    assert [e["kind"] for e in g["edges"]] == ["Exposes"] * 17


def test_graph_and_audit(tmp_path, monkeypatch):
    mk(tmp_path, {"package.json": json.dumps({"dependencies": {"stripe": "^14.2.0"},
                                              "devDependencies": {"openai": "~4.0.0"}}),
                  "package-lock.json": json.dumps({"packages": {"node_modules/stripe": {"version": "14.5.0"}}}),
                  "src/lib/pay.ts": "stripe.charges.create(x)\n",
                  "src/ai.ts": "openai.chat.completions.create(y)\n"})
    monkeypatch.chdir(tmp_path)
    g = json.loads(c.dependency_graph_build())  # the default root "."
    assert list(g) == ["providers", "versions", "contracts", "manifest_deps", "wrappers", "callsites",
                       "migrations", "edges"]
    assert [p["id"] for p in g["providers"]] == PROVIDERS
    assert list(g["providers"][0]) == ["id", "name", "base_urls", "sdk_packages", "method_patterns",
                                       "latest_version", "deprecation_deadline", "migration_guide_url"]
    assert g["contracts"][0] == {"id": "contract:stripe:charges.create", "provider_id": "provider:stripe",
                                 "version_id": "version:stripe:latest", "method_pattern": "charges.create",
                                 "http_method": "POST", "path": "/charges/create", "required_params": [],
                                 "is_breaking_change": False, "change_description": "Standard charges.create contract"}
    assert g["manifest_deps"] == [
        {"id": "manifest_dep:npm:stripe", "manifest_path": "package.json", "package_name": "stripe",
         "declared_version": "^14.2.0", "resolved_version": "14.5.0", "package_manager": "npm"},
        {"id": "manifest_dep:npm:openai", "manifest_path": "package.json", "package_name": "openai",
         "declared_version": "~4.0.0", "resolved_version": "4.0.0", "package_manager": "npm"}]  # lock silent
    assert g["wrappers"] == [{"id": "wrapper:./src/lib/pay.ts", "file_path": "./src/lib/pay.ts",
                              "exported_symbol": "charges.create", "wraps_package": "Stripe"}]
    ids = ["callsite:./src/lib/pay.ts:1:8", "callsite:./src/ai.ts:1:8", "callsite:./src/ai.ts:1:13",
           "callsite:./src/ai.ts:1:13"]
    assert [(n["id"], n["matched_pattern"], n["target_contract_id"], n["is_quarantined"]) for n in g["callsites"]] == [
        (ids[0], "charges.create", "contract:stripe:charges.create", False),
        (ids[1], "chat.completions.create", "contract:openai:chat.completions.create", False),
        (ids[2], "completions.create", "contract:openai:completions.create", False),
        (ids[3], "completions.create", "contract:anthropic:completions.create", False)]
    # A line that two providers' scans report gives two nodes of one id, counted twice.
    assert [(m["id"], m["affected_callsites"], m["is_merge_ready"]) for m in g["migrations"]] == [
        ("migration:stripe:upgrade", [ids[0]], True),
        ("migration:openai:upgrade", [ids[1], ids[2], ids[2]], True),
        ("migration:anthropic:upgrade", [ids[2], ids[2]], False)]
    e = [(x["from_id"], x["to_id"], x["kind"], x["metadata"]) for x in g["edges"]]
    assert len(e) == 34 and [k for _, _, k, _ in e[:17]] == ["Exposes"] * 17
    assert e[17:23] == [("manifest_dep:npm:stripe", "provider:stripe", "Declares", "v14.5.0"),
                        ("manifest_dep:npm:openai", "provider:openai", "Declares", "v4.0.0"),
                        (ids[0], "provider:stripe", "Invokes", "charges.create"),
                        (ids[0], "contract:stripe:charges.create", "Invokes", "exact_contract_match"),
                        ("wrapper:./src/lib/pay.ts", "provider:stripe", "Wraps", "Stripe"),
                        (ids[1], "provider:openai", "Invokes", "chat.completions.create")]
    assert [k for _, _, k, _ in e[28:]] == ["Repairs"] * 6

    a = json.loads(c.dependency_graph_audit())
    assert list(a) == ["total_providers_detected", "total_callsites_mapped", "at_risk", "watchlist", "healthy",
                       "total_auto_repairable"]
    assert list(a["at_risk"][0]) == ["provider_name", "package_name", "current_version", "target_version",
                                     "breaking_change", "callsites_count", "affected_files", "is_auto_repairable",
                                     "migration_guide_url"]
    assert [(x["provider_name"], x["package_name"], x["current_version"], x["target_version"], x["callsites_count"],
             x["affected_files"], x["is_auto_repairable"]) for x in a["at_risk"]] == [
        ("Stripe", "stripe", "14.5.0", "2026-02-15", 1, ["./src/lib/pay.ts"], True),
        ("OpenAI", "openai", "4.0.0", "v2", 3, ["./src/ai.ts"], True)]
    assert [x["breaking_change"] for x in a["at_risk"]] == [
        "charges.create.amount integer-to-string type coercion (v13+/v22+ breaking drift)",
        "createChatCompletion deprecated; chat.completions.create migration required (v4+ SDK)"]
    assert a["watchlist"] == []
    assert [(h["provider_name"], h["current_version"], h["callsite_count"]) for h in a["healthy"]] == [
        ("Anthropic", "latest", 2)]
    assert (a["total_providers_detected"], a["total_callsites_mapped"], a["total_auto_repairable"]) == (3, 4, 4)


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


def test_watchlist(tmp_path):
    mk(tmp_path, {"src/sms.ts": "client.messages.create({to: x})\n"})
    root = str(tmp_path)
    inv = json.loads(c.inventory_scan(root))
    assert [(d["provider"], d["callsite_count"]) for d in inv["dependencies"]] == [("Anthropic", 1), ("Twilio", 1)]
    a = json.loads(c.dependency_graph_audit(repo_root=root))
    assert a["at_risk"] == [] and a["total_auto_repairable"] == 0
    (w,) = a["watchlist"]
    assert list(w) == ["provider_name", "method_pattern", "deprecation_deadline", "days_remaining",
                       "callsite_count", "documentation_url"]
    assert (w["provider_name"], w["method_pattern"], w["deprecation_deadline"], w["days_remaining"],
            w["callsite_count"]) == ("Twilio", "messages.create", "2026-04-28", 60, 2)
    assert w["documentation_url"] == inv["dependencies"][1]["migration_guide_url"]
    assert a["healthy"] == [{"provider_name": "Anthropic", "package_name": "anthropic", "current_version": "latest",
                             "callsite_count": 2,
                             "status_message": "All callsites match active API contracts with zero breaking drift."}]
    assert (a["total_providers_detected"], a["total_callsites_mapped"]) == (2, 2)
    empty = json.loads(c.dependency_graph_audit(str(tmp_path / "nothing")))
    assert empty == {"total_providers_detected": 0, "total_callsites_mapped": 0, "at_risk": [], "watchlist": [],
                     "healthy": [], "total_auto_repairable": 0}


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


def test_real_tree_inventory_graph_audit(tree):
    inv = json.loads(c.inventory_scan(str(tree)))
    g = json.loads(c.dependency_graph_build(str(tree)))
    a = json.loads(c.dependency_graph_audit(str(tree)))
    assert inv["dependencies"], "each shared tree calls at least one catalogue provider"
    assert inv["total_callsites"] == sum(d["callsite_count"] for d in inv["dependencies"])
    assert inv["files_scanned"] > 0
    # Each node of a provider's scan has one Invokes edge to that provider.
    invokes = {}
    for e in g["edges"]:
        if e["kind"] == "Invokes" and e["to_id"].startswith("provider:"):
            invokes[e["to_id"]] = invokes.get(e["to_id"], 0) + 1
    by_name = {p["name"]: p["id"] for p in g["providers"]}
    assert {by_name[d["provider"]]: d["callsite_count"] for d in inv["dependencies"]} == invokes
    assert len(g["callsites"]) == inv["total_callsites"]
    for d in inv["dependencies"]:
        assert d["affected_files"] == sorted(set(d["affected_files"]))
        assert all(f.startswith(str(tree) + "/") for f in d["affected_files"])
    lists = a["at_risk"] + a["watchlist"] + a["healthy"]
    assert a["total_providers_detected"] == len(lists)
    assert a["total_callsites_mapped"] == len(g["callsites"])
    assert a["total_auto_repairable"] == sum(x["callsites_count"] for x in a["at_risk"])
    assert [x["provider_name"] for x in a["at_risk"]] == \
        [d["provider"] for d in inv["dependencies"] if d["provider"] in ("Stripe", "OpenAI")]
    assert sorted(x["provider_name"] for x in lists) == sorted(d["provider"] for d in inv["dependencies"])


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
