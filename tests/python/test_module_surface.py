"""The module as Python sees it: its functions, their signatures and the call frame."""

import inspect
import subprocess
import sys
import textwrap

import pytest

import nolvex
from nolvex import _core as m

FUNCTIONS = [
    "sandbox_apply",
    "sandbox_check_supported",
    "route_and_compress",
    "schema_diff",
    "ast_locate_callsites",
    "remendo_plan",
    "synthesize_contracts",
    "render_report_markdown",
    "workflow_validate",
    "workflow_execution_order",
    "inventory_scan",
    "trust_report_render",
    "dependency_graph_build",
    "dependency_graph_audit",
]

SIGNATURES = {
    "sandbox_apply": "(worktree_path, block_network)",
    "sandbox_check_supported": "()",
    "route_and_compress": "(content)",
    "schema_diff": "(old_json, new_json)",
    "ast_locate_callsites": "(root_dir, config_json)",
    "remendo_plan": "(old_json, new_json, repo_root, config_json)",
    "synthesize_contracts": "(api_name, old_ver, new_ver, specs_json, lang)",
    "render_report_markdown": "(plan_json)",
    "workflow_validate": "(workflow_json)",
    "workflow_execution_order": "(workflow_json)",
    "inventory_scan": "(repo_root)",
    "trust_report_render": "(plan_json)",
    "dependency_graph_build": "(repo_root='.')",
    "dependency_graph_audit": "(repo_root='.')",
}


def test_all_lists_the_functions_in_table_order():
    assert m.__all__ == FUNCTIONS
    assert type(m.__all__) is list
    assert nolvex.__all__ == FUNCTIONS


def test_module_carries_nothing_else():
    assert m.__doc__ == ""
    assert {k for k in vars(m) if not k.startswith("__")} == set(FUNCTIONS)


@pytest.mark.parametrize("name", FUNCTIONS)
def test_function_signature_and_doc(name):
    fn = getattr(m, name)
    assert fn.__name__ == name
    assert fn.__doc__ is None
    assert fn.__module__ == "nolvex._core"
    assert str(inspect.signature(fn)) == SIGNATURES[name]


def test_no_argument_function_rejects_arguments():
    with pytest.raises(TypeError):
        m.sandbox_check_supported(1)


def test_sandbox_check_supported_answers_for_this_platform():
    answer = m.sandbox_check_supported()
    assert set(answer) == {"supported", "platform", "details"}
    assert all(type(k) is str and type(v) is str for k, v in answer.items())
    if sys.platform == "darwin":
        assert answer == {
            "supported": "true",
            "platform": "macos",
            "details": "macOS Seatbelt sandbox available (sandbox_init API)",
        }
    else:
        assert answer["supported"] == "false"
        assert answer["platform"] == sys.platform.rstrip("0123456789")
        assert answer["details"] == "Seatbelt sandbox is only available on macOS"


def test_the_same_wheel_imports_in_a_fresh_interpreter():
    # The import runs the execution slot again in a new process.
    code = "import nolvex._core as m; print(len(m.__all__))"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "14"
