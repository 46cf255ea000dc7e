"""workflow_validate and workflow_execution_order: the checks in their order
with their texts, and the order that always takes the ready step whose name
sorts first."""

import json

import pytest

from nolvex import _core as m

CIRCULAR = "Circular dependency detected in workflow"


def wf(steps):
    return json.dumps({"name": "w", "trigger": {"kind": "Manual"}, "steps": steps})


def S(name, deps=None):
    return {"name": name, "kind": "Patch", **({} if deps is None else {"depends_on": deps})}


CASES = [  # steps, validation messages, execution order (or CIRCULAR)
    ([S("b"), S("a"), S("c")], [], ["a", "b", "c"]),
    ([S("a"), S("B")], [], ["B", "a"]),
    ([S("a"), S("z"), S("b", ["a"])], [], ["a", "b", "z"]),
    ([S("d", ["b", "c"]), S("c", ["a"]), S("b", ["a"]), S("a")], [], ["a", "b", "c", "d"]),
    ([S("a"), S("b", ["a", "a"])], [], ["a", "b"]),
    ([S("ab"), S("a"), S("\u00e9"), S("z")], [], ["a", "ab", "z", "\u00e9"]),
    ([S("x", ["x"])], ["Step 'x' depends on itself"], CIRCULAR),
    ([S("a", ["b"]), S("b", ["a"])], [], CIRCULAR),
    ([S("a"), S("a"), S("a")], ["Duplicate step name: 'a'"] * 2, CIRCULAR),
    ([S("s", ["y", "s"]), S("s")],
     ["Duplicate step name: 's'", "Step 's' depends on 'y' which does not exist",
      "Step 's' depends on itself"], CIRCULAR),
    ([S("s", ["y", "y"])], ["Step 's' depends on 'y' which does not exist"] * 2, CIRCULAR),
    ([S("a", ["b"]), S("b", ["c"]), S("c")], [], ["c", "b", "a"]),
    ([], ["Workflow must have at least one step"], []),
    ([{"name": "c", "kind": {"Command": {"cmd": "make"}}, "timeout_s": 5, "compartment": "x"}],
     [], ["c"]),
]


@pytest.mark.parametrize("steps, messages, order", CASES)
def test_checks_and_order(steps, messages, order):
    text = wf(steps)
    assert m.workflow_validate(text) == messages
    if order == CIRCULAR:
        with pytest.raises(ValueError) as info:
            m.workflow_execution_order(text)
        assert type(info.value) is ValueError and info.value.args == (CIRCULAR,)
    else:
        result = m.workflow_execution_order(workflow_json=text)
        assert result == order
        assert all(type(name) is str for name in result)


def test_array_form_reads_the_same():
    text = '["w","",["Manual"],[["b","Patch","",["a"]],["a",{"Command":["make"]}]]]'
    assert m.workflow_validate(text) == []
    assert m.workflow_execution_order(text) == ["a", "b"]


@pytest.mark.parametrize("function", [m.workflow_validate, m.workflow_execution_order])
@pytest.mark.parametrize("text, message", [
    ("abc", "Workflow parse error: expected value at line 1 column 1"),
    ('{"name":"w","steps":[]}', "Workflow parse error: missing field `trigger` at line 1 column 23"),
])
def test_unreadable_definitions(function, text, message):
    with pytest.raises(ValueError) as info:
        function(text)
    assert str(info.value) == message


def test_large_workflow():
    # A long chain declared backwards beside many independent steps.
    n = 5000
    steps = [S(f"c{i:05}", [f"c{i - 1:05}"] if i else []) for i in reversed(range(n))]
    steps += [S(f"i{i:05}") for i in range(n)]
    order = m.workflow_execution_order(wf(steps))
    # Every c sorts before every i, and each c becomes ready as soon as the one before it is done.
    assert order == [f"c{i:05}" for i in range(n)] + [f"i{i:05}" for i in range(n)]
    assert m.workflow_validate(wf(steps)) == []
