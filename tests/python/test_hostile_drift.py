"""Hostile trees and texts for the drift functions: each input is built in a
scratch folder by a fresh interpreter that then runs every function that reads
it, under a timeout, so that a hang fails the test instead of blocking the run
and a crash shows as the child's exit status. The sizes here are scaled down;
bench/hostile_drift_cost.py runs the full ones."""

import json
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

from fixtures.hostile_drift import NAMES

HERE = pathlib.Path(__file__).resolve().parent
TIMEOUT = 180


def run_child(name, folder, *extra, wrap=()):
    run = subprocess.run([*wrap, sys.executable, "-m", "fixtures.hostile_drift", name, str(folder), "small", *extra],
                         cwd=HERE, capture_output=True, text=True, timeout=TIMEOUT)
    assert run.returncode == 0, run.stderr[-3000:]
    return json.loads(run.stdout.splitlines()[-1])


def files(result, root):
    return [f[len(root):] for f in result["calls"]["ast_locate_callsites"]["summary"]["files"]]


def scanned(result):
    return {fn: call["summary"]["files_scanned"] for fn, call in result["calls"].items()
            if "files_scanned" in call["summary"]}


# What each input must give beyond returning: the files that are no source
# files are passed over, and what is readable is still read.
def check_deep(r, root):
    # Every level is walked, from the top down to the bottom, without a gap.
    every = {"/d" * (100 * k) + "/x.ts" for k in range(100)} | {"/d" * 10_000 + "/bottom.ts"}
    shown = set(files(r, root))  # the first 50 in byte order
    assert len(shown) == 50 and shown <= every
    assert set(scanned(r).values()) == {len(every)}


def check_count(n):
    def check(r, root):
        assert set(scanned(r).values()) == {n}
    return check


def check_only_ok(r, root):
    assert files(r, root) == ["/ok.ts"]
    assert set(scanned(r).values()) == {1}
    assert r["calls"]["dependency_graph_build"]["summary"]["manifest_deps"] == 0


def check_names(r, root):
    shown = files(r, root)
    assert "/bad\ufffd\ufffd.ts" in shown and "/line\nfeed.ts" in shown and '/quo"te.ts' in shown
    assert "/dir\ufffd\n\"/in.ts" in shown
    assert set(scanned(r).values()) == {10}


def check_invalid(r, root):
    assert set(scanned(r).values()) == {0}
    assert r["calls"]["dependency_graph_build"]["summary"]["manifest_deps"] == 0


def check_one_line(r, root):
    assert files(r, root) == ["/one.ts"]


def check_lock(r, root):
    assert r["calls"]["dependency_graph_build"]["summary"]["manifest_deps"] == 2


def check_diff(**want):
    def check(r, root):
        got = r["calls"]["schema_diff"]["summary"]
        assert {k: got[k] for k in want} == want
    return check


def check_error(fragment, fn="schema_diff"):
    def check(r, root):
        for name, call in r["calls"].items():
            if name.startswith(fn):
                assert fragment in call["error"], name
    return check


def check_contracts(r, root):
    # Whatever the texts hold, the Python file stays valid source.
    assert r["calls"]["synthesize_contracts_py"]["summary"]["compiles"] is True
    assert r["calls"]["synthesize_contracts_ts"]["error"] is None


def check_plan(**want):
    def check(r, root):
        got = r["calls"]["remendo_plan"]["summary"]
        assert {k: got[k] for k in want} == want
    return check


def check_sandbox(r, root):
    # Each path is refused or applied, twice; what the profile cannot hold
    # and what is no absolute path are refused before the platform is asked.
    outcomes = r["calls"]["sandbox_apply"]["summary"]["outcomes"]
    assert len(outcomes) == 14
    refused = "ValueError: Sandbox application failed: "
    assert outcomes[4:8] == [refused + "Profile contains null byte"] * 2 + \
        [refused + "worktree path must be absolute"] * 2
    assert all(o.startswith("UnicodeEncodeError") for o in outcomes[12:])
    assert all(o == "applied" or o.startswith(refused) for o in outcomes[:12])


def check_returned(r, root):
    assert all(call["error"] is None for call in r["calls"].values())


CHECKS = {
    "deep_tree_1e4": check_deep,
    "wide_dir_1e5": check_count(20_000),
    "link_farm": check_returned,
    "links_out_of_root": check_only_ok,
    "fifo_and_socket": check_only_ok,
    "hostile_names": check_names,
    "invalid_utf8": check_invalid,
    "one_line_source_200mb": check_one_line,
    "lock_file_50mb": check_lock,
    "openapi_1e5_operations": check_diff(endpoint_changes=30_000, breaking_count=30_000),
    "openapi_1e5_parameters": check_diff(endpoint_changes=1),
    "openapi_127_levels": check_returned,
    "openapi_128_and_1e5_levels": check_error("recursion limit exceeded at line 1 column "),
    "openapi_1e6_refs": check_returned,
    "openapi_ref_cycle": check_returned,
    "plan_1e6_unresolved": check_returned,
    "workflow_1e5_steps": check_returned,
    "workflow_chain_1e5": check_returned,
    "workflow_fan_in": check_returned,
    "specs_1e5": check_contracts,
    "specs_hostile_texts": check_contracts,
    "specs_1e5_levels": check_contracts,
    "plan_every_site_per_operation": check_plan(impacted_endpoints=100, total_affected_callsites=190),
    "plan_2e5_unresolved_sites": check_plan(impacted_endpoints=1, total_affected_callsites=0),
    "plan_1e5_operations": check_plan(impacted_endpoints=30_000, breaking_changes=30_000),
    "plan_128_and_1e5_levels": check_error("JSON parse error: recursion limit exceeded at line 1 column ",
                                           "remendo_plan"),
    "plan_1e4_patterns": check_plan(impacted_endpoints=10),
    "sandbox_hostile_paths": check_sandbox,
}


@pytest.mark.parametrize("name", NAMES)
def test_drift_functions_survive(name, tmp_path):
    r = run_child(name, tmp_path)
    if not r["calls"]:
        pytest.skip("the functions that read it are not available yet")
    for fn, call in r["calls"].items():
        # A call either returns a result or raises ValueError with a message.
        assert (call["error"] is None) != (call["summary"] is None), fn
        assert call["error"] is None or call["error"], fn
    CHECKS[name](r, r["root"])
    if name == "deep_tree_1e4":
        return  # the child removed it level by level
    shutil.rmtree(tmp_path / "root", ignore_errors=True)


PROBE = r"""
import os, sys
from fixtures.hostile_drift import TREE_CALLS
from nolvex import _core as m
root = sys.argv[1]
try:
    os.open("/nolvex-probe-start", os.O_RDONLY)  # marks where the calls begin in the trace
except OSError:
    pass
for call in TREE_CALLS.values():
    call(m, root)
"""


def strace():
    if shutil.which("strace") is None and os.geteuid() == 0 and shutil.which("apt-get"):
        subprocess.run(["apt-get", "install", "-y", "-q", "strace"], capture_output=True, timeout=300)
    path = shutil.which("strace")
    if path is None or subprocess.run([path, "-o", "/dev/null", "true"], capture_output=True).returncode != 0:
        pytest.skip("strace is missing or cannot trace here (no ptrace)")
    return path


def opened_after_marker(log):
    """(the text of each openat after the marker, the path of the file it opened)."""
    lines = log.splitlines()
    start = next(i for i, line in enumerate(lines) if "/nolvex-probe-start" in line)
    found = []
    for line in lines[start + 1:]:
        if "openat(" not in line or "resumed>" in line:
            continue
        result = line.rsplit("= ", 1)[-1]
        target = result.split("<", 1)[1].rstrip(">") if "<" in result else None
        found.append((line, target))
    return found


@pytest.mark.parametrize("name", ["links_out_of_root", "fifo_and_socket"])
def test_scan_opens_nothing_outside_the_root_and_never_blocks(name, tmp_path):
    tracer = strace()
    r = run_child(name, tmp_path, "none")  # builds the tree and runs no function
    root = os.path.realpath(r["root"])
    log = tmp_path / "trace.log"
    run = subprocess.run([tracer, "-f", "-y", "-e", "trace=openat", "-o", str(log),
                          sys.executable, "-c", PROBE, r["root"]],
                         cwd=HERE, capture_output=True, text=True, timeout=TIMEOUT)
    assert run.returncode == 0, run.stderr[-3000:]
    opened = opened_after_marker(log.read_text(errors="replace"))
    assert opened
    for line, target in opened:
        # Every open is non-blocking: a FIFO or a device named like a source
        # file cannot hold the walk.
        assert "O_NONBLOCK" in line, line
        if target is not None:
            assert target == root or target.startswith(root + "/"), line
