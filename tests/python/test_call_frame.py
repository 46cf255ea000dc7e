"""Argument binding, extraction, notes and failures, common to every function."""

import sys

import pytest

from nolvex import _core as m

HAS_NOTES = hasattr(BaseException, "add_note")


def notes_of(exc):
    return getattr(exc, "__notes__", [])


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: m.schema_diff("{}"), "schema_diff() missing 1 required positional argument: 'new_json'"),
        (
            lambda: m.remendo_plan("a", "b"),
            "remendo_plan() missing 2 required positional arguments: 'repo_root' and 'config_json'",
        ),
        (
            lambda: m.remendo_plan("a"),
            "remendo_plan() missing 3 required positional arguments: 'new_json', 'repo_root', and 'config_json'",
        ),
        (
            lambda: m.synthesize_contracts(),
            "synthesize_contracts() missing 5 required positional arguments: "
            "'api_name', 'old_ver', 'new_ver', 'specs_json', and 'lang'",
        ),
        (
            lambda: m.dependency_graph_build(".", "."),
            "dependency_graph_build() takes from 0 to 1 positional arguments but 2 were given",
        ),
        (lambda: m.inventory_scan(".", "."), "inventory_scan() takes 1 positional arguments but 2 were given"),
        (lambda: m.schema_diff("a", "b", x=1), "schema_diff() got an unexpected keyword argument 'x'"),
        (lambda: m.schema_diff("a", old_json="b"), "schema_diff() got multiple values for argument 'old_json'"),
        # The too-many check runs before the keywords are examined.
        (lambda: m.schema_diff("a", "b", "c", x=1), "schema_diff() takes 2 positional arguments but 3 were given"),
        # Keywords are examined in the order given; the first bad one decides.
        (
            lambda: m.schema_diff("a", old_json="b", zz=1),
            "schema_diff() got multiple values for argument 'old_json'",
        ),
        (lambda: m.schema_diff(zz=1, old_json="b"), "schema_diff() got an unexpected keyword argument 'zz'"),
        # Keyword checks run before the missing check.
        (lambda: m.remendo_plan(bogus=1), "remendo_plan() got an unexpected keyword argument 'bogus'"),
    ],
)
def test_binding_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message
    assert notes_of(info.value) == []


@pytest.mark.parametrize(
    "call, message, param",
    [
        (lambda: m.route_and_compress(content=b"x"), "'bytes' object is not an instance of 'str'", "content"),
        (lambda: m.dependency_graph_audit(None), "'None' is not an instance of 'str'", "repo_root"),
        (lambda: m.dependency_graph_build(repo_root=3), "'int' object is not an instance of 'str'", "repo_root"),
        (lambda: m.schema_diff("{}", 1.5), "'float' object is not an instance of 'str'", "new_json"),
        # Extraction stops at the first failing parameter.
        (lambda: m.schema_diff(None, 1.5), "'None' is not an instance of 'str'", "old_json"),
        (lambda: m.sandbox_apply("/tmp", 1), "'int' object is not an instance of 'bool'", "block_network"),
        (lambda: m.sandbox_apply("/tmp", None), "'None' is not an instance of 'bool'", "block_network"),
        (lambda: m.sandbox_apply("/tmp", "yes"), "'str' object is not an instance of 'bool'", "block_network"),
        (lambda: m.sandbox_apply(b"/tmp", True), "'bytes' object is not an instance of 'str'", "worktree_path"),
    ],
)
def test_extraction_errors_carry_the_parameter_note(call, message, param):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message
    assert notes_of(info.value) == ([f"while processing '{param}'"] if HAS_NOTES else [])


def test_lone_surrogate_raises_the_interpreters_encoding_error():
    # UnicodeEncodeError is a ValueError too; the type is what tells it apart.
    with pytest.raises(UnicodeEncodeError) as info:
        m.route_and_compress("\ud800")
    assert notes_of(info.value) == (["while processing 'content'"] if HAS_NOTES else [])


class NumpyBoolWithout:
    pass


class NumpyBool:
    def __bool__(self):
        return True


class NumpyBoolLying:
    def __bool__(self):
        return 1  # not a bool


for cls, name in ((NumpyBoolWithout, "bool_"), (NumpyBool, "bool_"), (NumpyBoolLying, "bool")):
    cls.__module__ = "numpy"
    cls.__name__ = name
    cls.__qualname__ = name


def test_numpy_like_bool_without_conversion_is_rejected():
    with pytest.raises(TypeError) as info:
        m.sandbox_apply("/tmp", NumpyBoolWithout())
    assert str(info.value) == "object of type '<class 'numpy.bool_'>' does not define a '__bool__' conversion"
    assert notes_of(info.value) == (["while processing 'block_network'"] if HAS_NOTES else [])


def test_numpy_like_bool_must_convert_to_a_bool():
    with pytest.raises(TypeError) as info:
        m.sandbox_apply("/tmp", NumpyBoolLying())
    assert str(info.value) == "'int' object is not an instance of 'bool'"


def _accepted_bools():
    values = [True, False, NumpyBool()]
    try:
        import numpy

        values += [numpy.bool_(True), numpy.bool_(False)]
    except ImportError:
        pass
    return values


@pytest.mark.parametrize("value", _accepted_bools(), ids=repr)
def test_bool_values_are_accepted(value):
    # An accepted value reaches the core, which refuses a relative worktree
    # before Seatbelt is asked, so nothing is confined on any platform.
    with pytest.raises(ValueError) as info:
        m.sandbox_apply("nonexistent-worktree", value)
    assert str(info.value) == "Sandbox application failed: worktree path must be absolute"


def test_str_subclass_is_accepted():
    class S(str):
        pass

    result = m.route_and_compress(S("abc"))
    assert result == "abc"
    assert type(result) is str


@pytest.mark.parametrize("size", [0, 1, 511])
def test_short_input_comes_back_unchanged(size):
    text = "x" * size
    assert m.route_and_compress(text) == text
    assert m.route_and_compress(content=text) is text


def test_embedded_nul_survives_the_round_trip():
    text = "a\x00b" * 10
    assert m.route_and_compress(text) == text


def test_repo_root_defaults_to_dot_and_may_be_given(tmp_path, monkeypatch):
    (tmp_path / "package.json").write_text('{"dependencies": {"stripe": "1.0.0"}}')
    monkeypatch.chdir(tmp_path)
    for call in (m.dependency_graph_build, m.dependency_graph_audit):
        results = {call(*args, **kwargs) for args, kwargs in (((), {}), ((".",), {}), ((), {"repo_root": "."}))}
        assert len(results) == 1
    assert '"id": "manifest_dep:npm:stripe"' in m.dependency_graph_build()


# Long texts the road leaves as they are: the caller's own object comes back,
# and a str subclass comes back as a plain str of the same text.
@pytest.mark.parametrize(
    "text",
    [
        "[1,2,3]" + " " * 600,
        "<!DOCTYPE html>\n<html><body>" + "\n" * 4000,
        "[" + "{" * 5000,
    ],
    ids=["compact array", "html", "no json"],
)
def test_long_unchanged_input_comes_back_as_given(text):
    assert m.route_and_compress(text) is text

    class S(str):
        pass

    result = m.route_and_compress(S(text))
    assert type(result) is str
    assert result == text
