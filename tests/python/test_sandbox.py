"""sandbox_apply, always in a child process: where Seatbelt exists a call that
succeeds confines its process for good, and no call may confine pytest."""

import json
import os
import subprocess
import sys

import pytest

ON_MACOS = sys.platform == "darwin"
STAND_IN = ("Sandbox application failed: macOS Seatbelt sandbox failed: "
            "Seatbelt is not available on this system; the process was not confined")

CHILD = r"""
import json, sys
from nolvex import _core as m
args, kwargs = json.loads(sys.argv[1])
try:
    print(json.dumps(["returned", repr(m.sandbox_apply(*args, **kwargs))]))
except BaseException as e:
    print(json.dumps([type(e).__name__, str(e)]))
"""


def apply_in_child(*args, env=None, **kwargs):
    done = subprocess.run([sys.executable, "-c", CHILD, json.dumps([args, kwargs])],
                          capture_output=True, text=True, env=env, timeout=60)
    assert done.returncode == 0, done.stderr
    return tuple(json.loads(done.stdout))


@pytest.mark.parametrize("worktree, message", [
    ("/tmp/a\x00b", "Profile contains null byte"),
    ("a\x00", "Profile contains null byte"),
    ("", "worktree path must be absolute"),
    ("relative/worktree", "worktree path must be absolute"),
    ("./w", "worktree path must be absolute"),
    ("/", "worktree path must not be the file-system root"),
    ("//", "worktree path must not be the file-system root"),
    ("/tmp/..", "worktree path must not be the file-system root"),
    ("/nolvex-missing-dir/..", "worktree path must not be the file-system root"),
])
@pytest.mark.parametrize("block_network", [False, True])
def test_refused_before_seatbelt_is_asked(worktree, message, block_network):
    assert apply_in_child(worktree, block_network) == (
        "ValueError", "Sandbox application failed: " + message)


def test_link_to_the_root_is_refused(tmp_path):
    (tmp_path / "root").symlink_to("/")
    assert apply_in_child(str(tmp_path / "root"), True) == (
        "ValueError", "Sandbox application failed: worktree path must not be the file-system root")


@pytest.mark.skipif(ON_MACOS, reason="Seatbelt exists here: the call would confine")
@pytest.mark.parametrize("args, kwargs", [
    (("{tmp}", False), {}),
    (("{tmp}", True), {}),
    ((), {"worktree_path": "{tmp}", "block_network": True}),
    (("{tmp}/missing",), {"block_network": False}),
])
def test_stand_in_never_confines(tmp_path, args, kwargs):
    fill = lambda v: v.format(tmp=tmp_path) if isinstance(v, str) else v
    args = tuple(fill(a) for a in args)
    kwargs = {k: fill(v) for k, v in kwargs.items()}
    assert apply_in_child(*args, **kwargs) == ("ValueError", STAND_IN)


@pytest.mark.skipif(ON_MACOS, reason="Seatbelt exists here: the call would confine")
def test_stand_in_with_a_numpy_bool(tmp_path):
    pytest.importorskip("numpy")
    code = ("import numpy\nfrom nolvex import _core as m\n"
            "try:\n    m.sandbox_apply(%r, numpy.bool_(True))\n"
            "except ValueError as e:\n    print(e)\n" % str(tmp_path))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert done.stdout.strip() == STAND_IN, done.stderr


CONFINED = r"""
import errno, json, os, socket, sys
from nolvex import _core as m
worktree, outside, secret, block = json.loads(sys.argv[1])
def attempt(action):
    try:
        action()
        return "allowed"
    except PermissionError:
        return "denied"
    except OSError as e:
        return "denied" if e.errno in (errno.EPERM, errno.EACCES) else "error %s" % e.errno
def write(path):
    with open(path, "w") as f:
        f.write("x")
def read(path):
    with open(path) as f:
        f.read()
def connect():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(2)
    try:
        s.connect(("192.0.2.1", 80))
    except socket.timeout:
        pass
    finally:
        s.close()
result = {"applied": repr(m.sandbox_apply(worktree, block))}
result["write inside"] = attempt(lambda: write(os.path.join(worktree, "f")))
result["write outside"] = attempt(lambda: write(os.path.join(outside, "f")))
result["read secret"] = attempt(lambda: read(secret))
result["network"] = attempt(connect)
print(json.dumps(result))
"""


@pytest.mark.skipif(not ON_MACOS, reason="confinement can only be observed under Seatbelt")
@pytest.mark.parametrize("block_network", [False, True])
def test_confinement_on_macos(tmp_path, block_network):
    worktree, outside, home = tmp_path / "wt", tmp_path / "outside", tmp_path / "home"
    for d in (worktree, outside, home / ".ssh"):
        d.mkdir(parents=True)
    (home / ".ssh" / "id").write_text("key")
    env = dict(os.environ, HOME=str(home))
    done = subprocess.run(
        [sys.executable, "-c", CONFINED,
         json.dumps([str(worktree), str(outside), str(home / ".ssh" / "id"), block_network])],
        capture_output=True, text=True, env=env, timeout=60)
    assert done.returncode == 0, done.stderr
    result = json.loads(done.stdout)
    assert result["applied"] == "True"
    assert result["write inside"] == "allowed"
    assert result["write outside"] == "denied"
    assert result["read secret"] == "denied"
    if block_network:
        assert result["network"] == "denied"
