"""The release files install and run away from the build tree.

scripts/test builds them with scripts/dist and names their folder in NOLVEX_DIST_DIR;
the repaired wheel and the sdist are each installed in a fresh virtual environment,
which then runs the module-surface tests against the installed package.
"""

import os
import pathlib
import re
import subprocess
import sys
import tarfile
import zipfile

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
DIST = os.environ.get("NOLVEX_DIST_DIR")
AUDITWHEEL = os.environ.get("NOLVEX_AUDITWHEEL")

pytestmark = pytest.mark.skipif(
    not DIST or not AUDITWHEEL,
    reason="release files not built: scripts/test builds them with scripts/dist when auditwheel "
    "can be installed, and sets NOLVEX_DIST_DIR and NOLVEX_AUDITWHEEL",
)


def only(pattern):
    found = sorted(pathlib.Path(DIST).glob(pattern))
    assert len(found) == 1, found
    return found[0]


def run(*args, **kwargs):
    proc = subprocess.run(args, capture_output=True, text=True, **kwargs)
    assert proc.returncode == 0, f"{args}\n{proc.stdout}\n{proc.stderr}"
    return proc.stdout


def fresh_venv(where, package):
    run(sys.executable, "-m", "venv", str(where))
    py = where / "bin" / "python"
    run(str(py), "-m", "pip", "install", "-q", "--disable-pip-version-check", str(package),
        "pytest")
    return py


def installed_core(py):
    out = run(str(py), "-c", "import nolvex._core as m; print(m.__file__)", cwd="/")
    return pathlib.Path(out.strip())


def run_surface_tests(py, tmp_path):
    # Copied out of the tree, so nothing can import the checkout's own package.
    tests = tmp_path / "surface"
    tests.mkdir()
    src = REPO / "tests" / "python" / "test_module_surface.py"
    (tests / src.name).write_text(src.read_text())
    run(str(py), "-m", "pytest", "-q", "-p", "no:cacheprovider", str(tests), cwd=tests)


def test_the_wheel_needs_nothing_outside_its_manylinux_policy():
    wheel = only("*.whl")
    tag = re.search(r"-(manylinux_\d+_\d+_x86_64)\.whl$", wheel.name)
    assert tag, wheel.name
    shown = run(AUDITWHEEL, "show", str(wheel))
    assert f'consistent with\nthe following platform tag: "{tag.group(1)}"' in shown
    assert "external shared libraries" not in shown
    with zipfile.ZipFile(wheel) as z:
        libs = [n for n in z.namelist() if n.startswith("nolvex.libs/")]
    assert any("libicuuc" in n for n in libs) and any("libicudata" in n for n in libs), libs


def test_the_wheel_runs_in_a_fresh_environment_with_its_own_icu(tmp_path):
    py = fresh_venv(tmp_path / "venv", only("*.whl"))
    core = installed_core(py)
    loaded = run("ldd", str(core))
    icu = [line.split("=>")[1].split("(")[0].strip() for line in loaded.splitlines()
           if "libicu" in line and "=>" in line]
    assert len(icu) >= 2, loaded
    own = (core.parent.parent / "nolvex.libs").resolve()
    assert all(pathlib.Path(p).resolve().parent == own for p in icu), loaded
    run_surface_tests(py, tmp_path)


def test_the_sdist_holds_what_a_build_reads_and_nothing_else():
    with tarfile.open(only("*.tar.gz")) as t:
        names = {n.split("/", 1)[1] for n in t.getnames() if "/" in n}
    for needed in ("CMakeLists.txt", "pyproject.toml", "README.md", "LICENSE",
                   "cmake/NolvexDependencies.cmake", "python/nolvex/__init__.py",
                   "src/module.cpp"):
        assert needed in names
    for left_out in ("tests/", "fuzz/", "bench/", "build/", "scripts/", ".ci/"):
        assert not any(n.startswith(left_out) for n in names), left_out


def test_the_sdist_builds_and_runs_in_a_fresh_environment(tmp_path):
    py = fresh_venv(tmp_path / "venv", only("*.tar.gz"))
    assert "site-packages" in str(installed_core(py))
    run_surface_tests(py, tmp_path)
