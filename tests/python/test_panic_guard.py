"""A panic inside the native code reaches Python as a BaseException, never a crash."""

import importlib.util
import os
import subprocess
import sys

import pytest

from nolvex import _core as m


def _load_probe():
    folder = os.environ.get("NOLVEX_PROBE_DIR")
    if not folder:
        return None
    for name in os.listdir(folder):
        if name.startswith("_panic_probe") and name.endswith((".so", ".pyd")):
            spec = importlib.util.spec_from_file_location("_panic_probe", os.path.join(folder, name))
            module = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)
            return module
    return None


probe = _load_probe()
needs_probe = pytest.mark.skipif(probe is None, reason="NOLVEX_PROBE_DIR does not hold the test-only probe")


@needs_probe
@pytest.mark.parametrize(
    "trigger, message",
    [
        (lambda: probe.panic("invariant broken: \x00 inside"), "invariant broken: \x00 inside"),
        (lambda: probe.panic_foreign(), "vector::reserve"),
        (lambda: probe.panic_nontext(), "internal error (panic without a message)"),
    ],
)
def test_panic_is_a_base_exception_and_the_next_call_works(trigger, message):
    caught_by_exception = False
    try:
        try:
            trigger()
        except Exception:  # noqa: BLE001 - proving it is not caught here
            caught_by_exception = True
    except BaseException as exc:  # noqa: BLE001
        assert not isinstance(exc, Exception)
        assert exc.args == (message,)
        assert "PanicException" in type(exc).__name__
    else:
        pytest.fail("no exception raised")
    assert not caught_by_exception
    assert probe.ok() == "ok"
    assert m.route_and_compress("still fine") == "still fine"


@needs_probe
def test_running_out_of_memory_is_a_memory_error_and_the_next_call_works():
    with pytest.raises(MemoryError):
        try:
            probe.out_of_memory()
        except Exception:  # noqa: BLE001 - a caller's ordinary handler must see it
            raise
    assert probe.ok() == "ok"


# Enough address space for the interpreter and the input, too little for the
# parsed value: the allocation that fails is the core's own.
_UNDER_MEMORY_LIMIT = """
import resource, sys
from nolvex._core import route_and_compress

def address_space():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024

text = "[" + ",".join(["1"] * 4_000_000) + "]"
resource.setrlimit(resource.RLIMIT_AS, (address_space() + 48 * 1024 * 1024, resource.RLIM_INFINITY))
try:
    route_and_compress(text)
except Exception as exc:  # noqa: BLE001
    print(type(exc).__name__)
else:
    print("no error")
resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
print(route_and_compress("still fine"))
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="address-space limits as Linux sets them")
def test_an_allocation_failure_in_the_core_is_a_memory_error():
    out = subprocess.run([sys.executable, "-c", _UNDER_MEMORY_LIMIT], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split("\n")[:2] == ["MemoryError", "still fine"]
    assert "panic" not in out.stderr


@needs_probe
def test_panic_is_reported_on_stderr_and_is_not_a_module_attribute():
    code = (
        "import importlib.util, sys\n"
        f"spec = importlib.util.spec_from_file_location('_panic_probe', {_probe_path()!r})\n"
        "p = importlib.util.module_from_spec(spec); spec.loader.exec_module(p)\n"
        "try:\n    p.panic('boom')\nexcept BaseException as e:\n    print(type(e).__module__)\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert "boom" in out.stderr
    assert "panic_probe.cpp" in out.stderr  # the source location
    assert not any(isinstance(v, type) and issubclass(v, BaseException) for v in vars(m).values())


def _probe_path():
    folder = os.environ["NOLVEX_PROBE_DIR"]
    return next(
        os.path.join(folder, n) for n in os.listdir(folder) if n.startswith("_panic_probe") and n.endswith(".so")
    )
