"""ast_locate_callsites: the walk of a source tree (order, skipped folders,
extensions, links, loops, special files, names and contents that are not
UTF-8) and the per-line call-site steps with their exact columns."""

import json
import os
import pathlib
import socket
import subprocess
import sys
import tarfile
import textwrap

import pytest

from nolvex import _core as m

REPO = pathlib.Path(__file__).resolve().parents[2]
TREES = REPO.parent / "shared" / "data" / "trees"
EMPTY_SCAN = '{\n  "callsites": [],\n  "files_scanned": 0,\n  "files_with_hits": 0\n}'
SKIP_DIRS = {".git", "node_modules", "__pycache__", ".venv", "venv", "target", "build", "dist",
             ".next", ".nolvex", "vendor", ".mypy_cache", ".pytest_cache"}
DEFAULT_EXTENSIONS = {"ts", "tsx", "js", "jsx", "mjs", "py", "go", "rs"}


def pretty(obj):
    return json.dumps(obj, indent=2, ensure_ascii=False)


def mk(root, files):
    """Writes {relative name: text or bytes}; names may be bytes."""
    for rel, data in files.items():
        path = os.path.join(os.fsencode(root), os.fsencode(rel))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)


def cs(fp, ln, col, content, kind, pat, alias=None):
    return dict(file_path=fp, line_number=ln, column=col, line_content=content, kind=kind,
                matched_pattern=pat, alias=alias)


def config(sdk_names=(), urls=(), methods=(), extensions=None):
    cfg = {"sdk_names": list(sdk_names), "api_base_urls": list(urls),
           "method_patterns": list(methods)}
    if extensions is not None:
        cfg["extensions"] = list(extensions)
    return json.dumps(cfg)


def scan(root, cfg):
    return json.loads(m.ast_locate_callsites(str(root), cfg))


def by_file(callsites):
    """Call sites grouped per file; each file's sites must stand together."""
    groups, order = {}, []
    for c in callsites:
        if not order or order[-1] != c["file_path"]:
            assert c["file_path"] not in groups, "a file's call sites are split apart"
            order.append(c["file_path"])
        groups.setdefault(c["file_path"], []).append(c)
    return groups


def run_isolated(code, timeout=60):
    """Runs code in a child interpreter, so a walk that hangs fails the test
    by its timeout instead of stopping the whole run."""
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=timeout)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout)


# ---- one small tree through every step

TREE = {
    "src/pay.ts": "// payments\nimport Stripe from 'stripe';\nconst client = new Stripe(key);\n"
                  "  await client.refunds.create(x);\nawait client.charges.create(y);\n"
                  "// client.refunds.create(z)\nmyclient.refunds.create(w)\n"
                  "fetch('https://api.stripe.com/v1/charges')  // raw\n",
    "src/app.py": "import stripe as st\r\nst.Charge.create(amount=100)\r\n",
    "Build/keep.ts": "const s = require(\"stripe');\nconst u = 'api.stripe.com';\r",
    ".github/.eslintrc.js": "// nothing\n",
    "node_modules/x/index.js": "import Stripe from 'stripe';\n",
    "build/gen.ts": "import Stripe from 'stripe';\n",
    "a/b/dist/deep.py": "import stripe\n",
    "latin1.py": b"import stripe\n# caf\xe9\n",
    "notes.PY": "import stripe\n",
    ".py": "import stripe\n",
    "app.py.bak": "import stripe\n",
}
CFG = config(["stripe"], ["api.stripe.com"], ["charges.create"])


def tree_expectation(p):
    return {
        p + "/src/pay.ts": [
            cs(p + "/src/pay.ts", 2, 21, "import Stripe from 'stripe';", "Import", "stripe"),
            cs(p + "/src/pay.ts", 3, 20, "const client = new Stripe(key);", "TypeReference",
               "Stripe"),
            cs(p + "/src/pay.ts", 4, 9, "  await client.refunds.create(x);", "MethodCall",
               "stripe", "client"),
            cs(p + "/src/pay.ts", 5, 14, "await client.charges.create(y);", "MethodCall",
               "charges.create"),
            cs(p + "/src/pay.ts", 8, 16, "fetch('https://api.stripe.com/v1/charges')  // raw",
               "UrlReference", "api.stripe.com")],
        p + "/src/app.py": [
            cs(p + "/src/app.py", 1, 8, "import stripe as st", "Import", "stripe"),
            cs(p + "/src/app.py", 2, 1, "st.Charge.create(amount=100)", "MethodCall", "stripe",
               "st")],
        p + "/Build/keep.ts": [
            cs(p + "/Build/keep.ts", 2, 12, "const u = 'api.stripe.com';\r", "UrlReference",
               "api.stripe.com")],
    }


@pytest.mark.parametrize("slash", ["", "/"])
def test_small_tree_gives_each_file_its_call_sites(tmp_path, slash):
    mk(tmp_path, TREE)
    out = scan(str(tmp_path) + slash, CFG)
    assert (out["files_scanned"], out["files_with_hits"]) == (4, 3)
    assert by_file(out["callsites"]) == tree_expectation(str(tmp_path))


def test_scan_text_is_the_record_layout(tmp_path):
    mk(tmp_path, {"a.py": "import stripe as st\nst.x()\n"})
    a = str(tmp_path / "a.py")
    assert m.ast_locate_callsites(str(tmp_path), CFG) == pretty({
        "callsites": [cs(a, 1, 8, "import stripe as st", "Import", "stripe"),
                      cs(a, 2, 1, "st.x()", "MethodCall", "stripe", "st")],
        "files_scanned": 1, "files_with_hits": 1})


def test_relative_root_keeps_its_text(tmp_path, monkeypatch):
    mk(tmp_path, TREE)
    monkeypatch.chdir(tmp_path)
    out = scan(".", CFG)
    assert set(by_file(out["callsites"])) == {"./src/pay.ts", "./src/app.py", "./Build/keep.ts"}
    out = scan("src", CFG)
    assert set(by_file(out["callsites"])) == {"src/pay.ts", "src/app.py"}


def test_keyword_arguments(tmp_path):
    mk(tmp_path, {"a.ts": "import 'x'\n"})
    out = json.loads(m.ast_locate_callsites(config_json="", root_dir=str(tmp_path)))
    assert out["files_scanned"] == 1


# ---- the steps of one file, as (line, kind, column, pattern, alias)

STRIPE = config(["stripe"], ["api.stripe.com"], ["charges.create"])
LINE_CASES = [
    # imports: the first lower-case name, also in comments, also as a prefix
    (STRIPE, "import Stripe from 'stripe';", [(1, "Import", 21, "stripe", None)]),
    (STRIPE, "# import stripe", [(1, "Import", 10, "stripe", None)]),
    (STRIPE, "import stripe_utils", [(1, "Import", 8, "stripe", None)]),
    (STRIPE, "const { Stripe } = require('stripe')\nStripe.x()",
     [(1, "Import", 29, "stripe", None), (2, "TypeReference", 1, "Stripe", None)]),
    (config(["stripe", "openai"]), "from openai import A; import stripe",
     [(1, "Import", 30, "stripe", None), (1, "Import", 6, "openai", None)]),
    # method patterns and URLs: one site per text at its first occurrence
    (STRIPE, "x.charges.create(); y.charges.create()",
     [(1, "MethodCall", 3, "charges.create", None)]),
    (STRIPE, "// charges.create(x)", []),
    (STRIPE, "// see https://api.stripe.com", [(1, "UrlReference", 16, "api.stripe.com", None)]),
    (config(methods=["a", "a"]), "  a", [(1, "MethodCall", 3, "a", None)] * 2),
    (config(methods=[""], urls=[""]), "x\n# y",
     [(1, "MethodCall", 1, "", None), (1, "UrlReference", 1, "", None),
      (2, "UrlReference", 1, "", None)]),
    # construction binds; type references outside imports and comments
    (STRIPE, "const client = new Stripe(key);\n  await client.refunds.create(x);",
     [(1, "TypeReference", 20, "Stripe", None), (2, "MethodCall", 9, "stripe", "client")]),
    (STRIPE, "let client = new Stripe.Client(key)\nclient.x()",
     [(1, "TypeReference", 18, "Stripe", None), (2, "MethodCall", 1, "stripe", "client")]),
    (STRIPE, "var c=new  Stripe()\nc.x()", [(1, "TypeReference", 12, "Stripe", None)]),
    (STRIPE, "let client: Stripe = new Stripe(key)\nclient.x()",
     [(1, "TypeReference", 13, "Stripe", None)]),
    (STRIPE, "const client = new Stripe(k)\nawait client.charges.create(y)\n"
             "// client.x()\nmyclient.x(); my_client.y()\n(client.z())\néclient.w()",
     [(1, "TypeReference", 20, "Stripe", None), (2, "MethodCall", 14, "charges.create", None),
      (5, "MethodCall", 2, "stripe", "client"), (6, "MethodCall", 3, "stripe", "client")]),
    (STRIPE, "myclient.x(); client.y()\nconst client = new Stripe(k)",
     [(1, "MethodCall", 15, "stripe", "client"), (2, "TypeReference", 20, "Stripe", None)]),
    (STRIPE, "const a = new Stripe(k)\nconst b = new Stripe(k)\nb.x(); a.y()",
     [(1, "TypeReference", 15, "Stripe", None), (2, "TypeReference", 15, "Stripe", None),
      (3, "MethodCall", 8, "stripe", "a")]),
    (STRIPE, "a.x()\nimport stripe; a.y()\nconst a = new Stripe()",
     [(1, "MethodCall", 1, "stripe", "a"), (2, "Import", 8, "stripe", None),
      (3, "TypeReference", 15, "Stripe", None)]),
    # require: either closing quote; a client named like its package is never used
    (STRIPE, "const stripe = require('stripe')(key)\nstripe.x()",
     [(1, "Import", 7, "stripe", None)]),
    (STRIPE, "const s = require(\"stripe')\ns.x()", [(2, "MethodCall", 1, "stripe", "s")]),
    (STRIPE, "const s = require('stripe/lib')\ns.x()", []),
    # Python aliases
    (STRIPE, "import stripe as st\nst.Charge.create(amount=100)",
     [(1, "Import", 8, "stripe", None), (2, "MethodCall", 1, "stripe", "st")]),
    (STRIPE, "import stripe as st, os\nst.x()", [(1, "Import", 8, "stripe", None)]),
    (STRIPE, "import stripe as ñame\nñame.x()",
     [(1, "Import", 8, "stripe", None), (2, "MethodCall", 1, "stripe", "ñame")]),
    (config(["my-sdk"]), "import my-sdk as m\nm.x()", [(1, "Import", 8, "my-sdk", None)]),
    # class names: the derived text, full upper-case mapping of the first character
    (config(["openai"]), "const c = new OpenAI(key)\nc.x()", []),
    (config(["@stripe/stripe-node"]), "const s = new Stripe(k)\ns.x()",
     [(1, "TypeReference", 15, "Stripe", None), (2, "MethodCall", 1, "@stripe/stripe-node", "s")]),
    (config(["ßdk"]), "const x = new SSdk()\nx.y()",
     [(1, "TypeReference", 15, "SSdk", None), (2, "MethodCall", 1, "ßdk", "x")]),
    (config(["x/"]), "a\n// b", [(1, "TypeReference", 1, "", None)]),
    # Unicode White_Space is trimmed; a byte order mark is not white space
    (STRIPE, "\u00a0\u3000const client = new Stripe(k)\nclient.x()",
     [(1, "TypeReference", 25, "Stripe", None), (2, "MethodCall", 1, "stripe", "client")]),
    (STRIPE, "\ufeffconst client = new Stripe(k)\nclient.x()",
     [(1, "TypeReference", 23, "Stripe", None)]),
    (STRIPE, "\u2003# charges.create()", []),
]


@pytest.mark.parametrize("cfg,text,expected", LINE_CASES)
def test_line_steps(tmp_path, cfg, text, expected):
    mk(tmp_path, {"f.ts": text})
    out = scan(tmp_path, cfg)
    got = [(c["line_number"], c["kind"], c["column"], c["matched_pattern"], c["alias"])
           for c in out["callsites"]]
    assert got == expected
    assert out["files_scanned"] == 1
    assert out["files_with_hits"] == (1 if expected else 0)


@pytest.mark.parametrize("text,lines", [
    ("import stripe\r\nimport stripe\r\n", [(1, "import stripe"), (2, "import stripe")]),
    ("import stripe\n\nimport stripe\r", [(1, "import stripe"), (3, "import stripe\r")]),
    ("import stripe\r\r\n\n", [(1, "import stripe\r")]),
    ("\n\rimport stripe\n", [(2, "\rimport stripe")]),
])
def test_line_ends(tmp_path, text, lines):
    mk(tmp_path, {"f.py": text})
    out = scan(tmp_path, STRIPE)
    assert [(c["line_number"], c["line_content"]) for c in out["callsites"]] == lines


def test_bindings_stay_in_their_file(tmp_path):
    mk(tmp_path, {"a/one.ts": "const client = new Stripe(k)\n", "b/two.ts": "client.x()\n"})
    out = scan(tmp_path, STRIPE)
    assert [c["kind"] for c in out["callsites"]] == ["TypeReference"]
    assert (out["files_scanned"], out["files_with_hits"]) == (2, 1)


# ---- configuration, extensions and skipped folders

@pytest.mark.parametrize("cfg,scanned", [
    ("", 4), ("{}", 4), ("[[],[],[]]", 4),
    (config(extensions=["PY", ".py", ""]), 1),
    (config(extensions=[]), 0),
    (config(extensions=["bak", "js"]), 2),
])
def test_configuration_selects_the_files(tmp_path, cfg, scanned):
    mk(tmp_path, TREE)
    out = scan(tmp_path, cfg)
    assert (out["files_scanned"], out["files_with_hits"], out["callsites"]) == (scanned, 0, [])


def test_empty_extension_matches_a_trailing_dot(tmp_path):
    mk(tmp_path, {"a.": "x\n", "b": "x\n", "c..": "x\n"})
    assert scan(tmp_path, config(methods=["x"], extensions=[""]))["files_scanned"] == 2


@pytest.mark.parametrize("cfg,message", [
    (" {}", "missing field `sdk_names` at line 1 column 3"),
    ("{ }", "missing field `sdk_names` at line 1 column 3"),
    ('{"sdk_names":null,"api_base_urls":[],"method_patterns":[]}',
     "invalid type: null, expected a sequence at line 1 column 17"),
])
def test_rejected_configuration(tmp_path, cfg, message):
    with pytest.raises(ValueError) as info:
        m.ast_locate_callsites(str(tmp_path), cfg)
    assert str(info.value) == message


def test_every_skipped_folder_at_any_depth(tmp_path):
    files = {f"{d}/a.ts": "x\n" for d in SKIP_DIRS}
    files.update({f"deep/er/{d}/a.ts": "x\n" for d in SKIP_DIRS})
    files.update({"Build/a.ts": "x\n", "node_modules2/a.ts": "x\n", ".github/a.ts": "x\n",
                  "VENV/a.ts": "x\n"})
    mk(tmp_path, files)
    out = scan(tmp_path, config(methods=["x"]))
    assert sorted(by_file(out["callsites"])) == sorted(
        f"{tmp_path}/{d}/a.ts" for d in ["Build", "node_modules2", ".github", "VENV"])


@pytest.mark.parametrize("name", ["build", "node_modules"])
def test_root_is_walked_whatever_its_name(tmp_path, name):
    mk(tmp_path / name, {"a.ts": "x\n"})
    assert scan(tmp_path / name, config(methods=["x"]))["files_scanned"] == 1


@pytest.mark.parametrize("root", ["", "nope", "file.ts", "sub\x00x"])
def test_roots_that_cannot_be_listed_give_an_empty_scan(tmp_path, monkeypatch, root):
    mk(tmp_path, {"file.ts": "x\n", "sub/a.ts": "x\n"})
    monkeypatch.chdir(tmp_path)
    assert m.ast_locate_callsites(root, "{}") == EMPTY_SCAN


# ---- names and contents that are not UTF-8

def test_names_not_utf8_are_shown_lossily_and_opened_raw(tmp_path):
    mk(tmp_path, {b"\xff.ts": "x\n", b"d\xff/a.ts": "x\n", b"e\xe2\x82/b.ts": "x\n",
                  b"bad.t\xffs": "x\n"})
    out = scan(tmp_path, config(methods=["x"]))
    assert out["files_scanned"] == 3
    assert sorted(c["file_path"][len(str(tmp_path)):] for c in out["callsites"]) == sorted(
        ["/\ufffd.ts", "/d\ufffd/a.ts", "/e\ufffd/b.ts"])
    assert all(c["column"] == 1 and c["kind"] == "MethodCall" for c in out["callsites"])


@pytest.mark.parametrize("content,counted", [
    (b"import stripe\n# caf\xe9\n", False),          # Latin-1
    (b"import stripe\n\xed\xa0\x80\n", False),       # an encoded surrogate
    (b"import stripe\n\xc0\xaf\n", False),           # an overlong form
    (b"import stripe\n\xf4\x90\x80\x80\n", False),   # above U+10FFFF
    (b"import stripe\n\xe2\x82", False),             # cut short at the end
    (b"import stripe\n\x00caf\xc3\xa9\n", True),
    (b"", True),
])
def test_contents_must_be_utf8_to_count(tmp_path, content, counted):
    mk(tmp_path, {"a.py": content})
    out = scan(tmp_path, STRIPE)
    assert out["files_scanned"] == int(counted)
    assert out["files_with_hits"] == int(counted and bool(content))


# ---- links, loops and special files

def test_links_inside_the_root_are_followed_and_loops_end(tmp_path):
    mk(tmp_path, TREE)
    os.symlink("src", tmp_path / "src_link")
    os.symlink("..", tmp_path / "src" / "loop")
    os.symlink("pay.ts", tmp_path / "src" / "pay_link.ts")
    os.symlink(tmp_path / "src", tmp_path / "Build" / "absolute")
    out = run_isolated(f"""
        import json
        from nolvex import _core as m
        print(m.ast_locate_callsites({str(tmp_path)!r}, {CFG!r}))
    """)
    files = by_file(out["callsites"])
    p = str(tmp_path)
    exp = tree_expectation(p)
    for copy in ["/src_link/", "/src/pay_link.ts", "/Build/absolute/", "/src_link/pay_link.ts",
                 "/Build/absolute/pay_link.ts"]:
        assert any(copy in f for f in files), copy
    for f, sites in files.items():
        original = (f.replace("/src_link/", "/src/").replace("/Build/absolute/", "/src/")
                    .replace("pay_link.ts", "pay.ts"))
        assert sites == [dict(s, file_path=f) for s in exp[original]]
    # the four files and the pay.ts link, then src again through each of two links
    assert (out["files_scanned"], out["files_with_hits"]) == (5 + 2 * 3, 4 + 2 * 3)
    assert not any("/loop/" in f for f in files)


def test_link_cycles_without_the_root_end(tmp_path):
    mk(tmp_path, {"a/b/x.ts": "x\n"})
    os.symlink("..", tmp_path / "a" / "b" / "up1")
    os.symlink("../..", tmp_path / "a" / "b" / "up2")
    os.symlink(".", tmp_path / "a" / "b" / "c")
    os.symlink("self", tmp_path / "a" / "self")
    out = run_isolated(f"""
        from nolvex import _core as m
        print(m.ast_locate_callsites({str(tmp_path / "a")!r}, '{config(methods=["x"])}'))
    """)
    assert [c["file_path"] for c in out["callsites"]] == [str(tmp_path / "a" / "b" / "x.ts")]


def reference_walk(root):
    """The files a walk reaches, in its order: listing order, depth first,
    links followed, and a directory already on the descent not entered again."""
    found = []

    def walk(real, shown, descent):
        # Listed and asked under its real path: the path shown may hold more
        # links than one system call follows.
        with os.scandir(real) as entries:
            for e in entries:
                target = os.path.realpath(e.path)
                if os.path.isdir(target):
                    st = os.stat(target)
                    key = (st.st_dev, st.st_ino)
                    if e.name not in SKIP_DIRS and key not in descent:
                        walk(target, shown + "/" + e.name, descent | {key})
                elif e.name.endswith(".ts"):
                    found.append(shown + "/" + e.name)

    st = os.stat(root)
    walk(os.path.realpath(root), str(root), {(st.st_dev, st.st_ino)})
    return found


def link_farm(root, width, depth):
    # Every directory links to each sibling and to its parent.
    names = [f"d{i}" for i in range(width)]
    for name in names:
        here = root / name
        here.mkdir()
        (here / "a.ts").write_text("x\n")
        os.symlink("..", here / "up")
        for other in names:
            if other != name:
                os.symlink(os.path.join("..", other), here / ("to_" + other))
        if depth > 1:
            link_farm(here, width, depth - 1)


def link_chain(root, length):
    # Each directory links on to the next: no cycle, and the deepest path
    # passes through every link of the chain.
    for i in range(length):
        (root / f"n{i}").mkdir()
        (root / f"n{i}" / "f.ts").write_text("x\n")
    for i in range(length - 1):
        os.symlink(f"../n{i + 1}", root / f"n{i}" / "next")


@pytest.mark.parametrize("build", [
    lambda root: link_farm(root, 3, 2),
    lambda root: link_chain(root, 50),
    lambda root: (link_chain(root, 4), os.symlink(root / "n0", root / "n3" / "abs_back"),
                  os.symlink("next", root / "n1" / "again")),
], ids=["farm", "chain_of_50_links", "chain_with_absolute_and_doubled_links"])
def test_every_path_through_links_is_walked_once(tmp_path, build):
    # A link met again through another path leads where it led before, and
    # the links taken on the way do not count against one path's limits.
    root = tmp_path / "root"
    root.mkdir()
    build(root)
    out = scan(root, config(methods=["x"]))
    expected = reference_walk(root)
    assert [c["file_path"] for c in out["callsites"]] == expected
    assert out["files_scanned"] == len(expected)


def test_links_out_of_the_root_are_not_followed(tmp_path):
    outside = tmp_path / "outside"
    mk(outside, {"secret.ts": "x\n"})
    root = tmp_path / "repo"
    mk(root, {"own.ts": "x\n"})
    os.symlink(outside, root / "out_dir")
    os.symlink(outside / "secret.ts", root / "out_file.ts")
    os.symlink("/", root / "slash")
    os.symlink("../outside", root / "relative")
    out = run_isolated(f"""
        from nolvex import _core as m
        print(m.ast_locate_callsites({str(root)!r}, '{config(methods=["x"])}'))
    """)
    assert [c["file_path"] for c in out["callsites"]] == [str(root / "own.ts")]
    assert out["files_scanned"] == 1


def test_root_given_through_a_link(tmp_path):
    mk(tmp_path, {"real/a.ts": "x\n", "real/sub/b.ts": "x\n"})
    os.symlink("sub", tmp_path / "real" / "again")
    os.symlink("real", tmp_path / "alias")
    out = scan(tmp_path / "alias", config(methods=["x"]))
    assert out["files_scanned"] == 3


def test_special_files_do_not_hang(tmp_path):
    mk(tmp_path, {"ok.ts": "x\n"})
    os.mkfifo(tmp_path / "p.ts")
    os.symlink("nowhere", tmp_path / "d.ts")
    os.symlink("p.ts", tmp_path / "fifo_link.ts")
    os.symlink("/dev/zero", tmp_path / "zero.ts")
    sock = socket.socket(socket.AF_UNIX)
    try:
        sock.bind(str(tmp_path / "s.ts"))
    except OSError:
        pass  # a path too long for a socket address: the FIFO still stands
    try:
        out = run_isolated(f"""
            from nolvex import _core as m
            print(m.ast_locate_callsites({str(tmp_path)!r}, '{config(methods=["x"])}'))
        """, timeout=30)
    finally:
        sock.close()
    assert [c["file_path"] for c in out["callsites"]] == [str(tmp_path / "ok.ts")]
    assert out["files_scanned"] == 1


def test_very_deep_tree_finishes(tmp_path):
    # Built and removed level by level from inside: the full path soon passes
    # the limit of one path name, and so would a recursive removal.
    out = run_isolated(f"""
        import os
        from nolvex import _core as m
        root = {str(tmp_path)!r}
        os.chdir(root)
        with open("top.ts", "w") as f:
            f.write("x\\n")
        for depth in range(10000):
            os.mkdir("d")
            os.chdir("d")
            if depth in (5, 500):
                with open("mid.ts", "w") as f:
                    f.write("x\\n")
        with open("bottom.ts", "w") as f:
            f.write("x\\n")
        try:
            print(m.ast_locate_callsites(root, '{config(methods=["x"])}'))
        finally:
            os.remove("bottom.ts")
            for depth in reversed(range(10000)):
                os.chdir("..")
                if depth in (5, 500):
                    os.remove("d/mid.ts")
                os.rmdir("d")
    """, timeout=120)
    # Every level is walked, also those whose whole path no system call can take.
    paths = {c["file_path"][len(str(tmp_path)):] for c in out["callsites"]}
    assert paths == {"/top.ts", "/d" * 6 + "/mid.ts", "/d" * 501 + "/mid.ts", "/d" * 10000 + "/bottom.ts"}


# ---- real repositories

REAL = [
    ("stripe-samples_accept-a-payment_1a57c3b2f5aa.tar.gz",
     config(["stripe", "@stripe/stripe-node"], ["api.stripe.com"],
            ["charges.create", "paymentIntents.create", "customers.create", "refunds.create"])),
    ("anthropics_anthropic-quickstarts_44c2b5c97d6d.tar.gz",
     config(["anthropic", "@anthropic-ai/sdk"], ["api.anthropic.com"],
            ["messages.create", "completions.create"])),
]


def independent_count(root):
    """Files a scan must read: configured extension, outside skipped folders,
    regular (links followed inside the root), UTF-8."""
    real_root = os.path.realpath(root)
    count = 0
    for top, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS]
        for name in files:
            dot = name.rfind(".")
            if dot <= 0 or name[dot + 1:] not in DEFAULT_EXTENSIONS:
                continue
            path = os.path.join(top, name)
            real = os.path.realpath(path)
            if not os.path.isfile(path) or os.path.commonpath([real, real_root]) != real_root:
                continue
            try:
                with open(path, "rb") as f:
                    f.read().decode("utf-8")
            except UnicodeDecodeError:
                continue
            count += 1
    return count


@pytest.mark.parametrize("archive,cfg", REAL, ids=["stripe", "anthropic"])
def test_real_repositories(tmp_path, archive, cfg):
    path = TREES / archive
    if not path.is_file():
        pytest.skip(f"{path} is absent: the shared data sit beside the repository")
    with tarfile.open(path) as tar:
        tar.extractall(tmp_path, **({"filter": "tar"} if hasattr(tarfile, "data_filter") else {}))
    assert not any(os.path.islink(os.path.join(t, d)) for t, ds, _ in os.walk(tmp_path)
                   for d in ds), "the count below does not follow directory links"
    out = scan(tmp_path, cfg)
    assert out["files_scanned"] == independent_count(tmp_path)
    assert 0 < out["files_with_hits"] <= out["files_scanned"]
    files = by_file(out["callsites"])
    assert len(files) == out["files_with_hits"]
    kinds = {c["kind"] for c in out["callsites"]}
    assert {"Import", "TypeReference"} <= kinds
    for c in out["callsites"][:200]:
        with open(c["file_path"], encoding="utf-8", newline="") as f:
            line = f.read().split("\n")[c["line_number"] - 1]
        assert line.removesuffix("\r") == c["line_content"]
        at = c["column"] - 1
        assert line.encode()[at:].startswith((c["alias"] + ".") .encode() if c["alias"]
                                             else c["matched_pattern"].encode())
