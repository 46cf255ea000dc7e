"""The records read at the boundary: the scan configuration, the workflow
definition, the verification specs and the maintenance plan, each rejected with
the reader's exact message and position (and accepted otherwise)."""

import pytest

from nolvex import _core as m


def accepted(call):
    """A record the reader takes reaches the core; a core not built yet
    answers with its placeholder, which still shows the record was read."""
    try:
        call()
    except NotImplementedError:
        pass


def raises_value_error(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert type(info.value) is ValueError
    assert str(info.value) == message
    assert info.value.args == (message,)


# ---- scan configuration (ast_locate_callsites, remendo_plan)

SCAN_ERRORS = [
    ("{ }", "missing field `sdk_names` at line 1 column 3"),
    (" {}", "missing field `sdk_names` at line 1 column 3"),
    ("{}\n", "missing field `sdk_names` at line 1 column 2"),
    ("5", "invalid type: integer `5`, expected struct ScanConfig at line 1 column 1"),
    ('{"sdk_names":[],"sdk_names":[]}', "duplicate field `sdk_names` at line 1 column 27"),
    ('["x"]', 'invalid type: string "x", expected a sequence at line 1 column 4'),
    ("[[]]", "invalid length 1, expected struct ScanConfig with 4 elements at line 1 column 4"),
    ("[[],[],[],[],[]]", "trailing characters at line 1 column 14"),
    ('{"sdk_names":["a"],"api_base_urls":null}',
     "invalid type: null, expected a sequence at line 1 column 39"),
]


@pytest.mark.parametrize("config, message", SCAN_ERRORS)
def test_scan_configuration_errors(tmp_path, config, message):
    raises_value_error(lambda: m.ast_locate_callsites(str(tmp_path), config), message)
    raises_value_error(lambda: m.remendo_plan("{}", "{}", str(tmp_path), config), message)


@pytest.mark.parametrize("config", [
    "", "{}", "[[],[],[]]",
    '{"sdk_names":[],"api_base_urls":[],"method_patterns":[],"Extensions":5}',
    '{"deep":' + "[" * 10000 + "]" * 10000 + ',"sdk_names":[],"api_base_urls":[],"method_patterns":[]}',
])
def test_scan_configuration_accepted(tmp_path, config):
    accepted(lambda: m.ast_locate_callsites(str(tmp_path), config))


def test_configuration_is_read_before_the_documents(tmp_path):
    # Both documents are broken; the configuration's error is the one reported.
    raises_value_error(lambda: m.remendo_plan("", "", str(tmp_path), "{ }"),
                       "missing field `sdk_names` at line 1 column 3")


# ---- workflow definition

STEP = '{"name":"w","trigger":{"kind":"Manual"},"steps":[{"name":"a","kind":"Patch","timeout_s":%s}]}'

WORKFLOW_ERRORS = [
    ("abc", "expected value at line 1 column 1"),
    ("", "EOF while parsing a value at line 1 column 0"),
    ('{"name":"w","trigger":{"kind":"Manual"},"steps":[{"name":"a","kind":"patch"}]}',
     "unknown variant `patch`, expected one of `SchemaRadar`, `ImpactAnalysis`, `PlanGeneration`, "
     "`Patch`, `Test`, `Verify`, `Command` at line 1 column 75"),
    ('{"name":"w","trigger":{"kind":"Manual","api_name":null},"steps":[]}',
     "invalid type: null, expected a string at line 1 column 54"),
    (STEP % "1.5", "invalid type: floating point `1.5`, expected u64 at line 1 column 91"),
    (STEP % "-1", "invalid value: integer `-1`, expected u64 at line 1 column 90"),
    ('["w"]', "invalid length 2, expected struct WorkflowDef with 4 elements at line 1 column 5"),
    ('{"name":"w","trigger":{"kind":"Manual"},"steps":[{"name":"c","kind":"Command"}]}',
     "invalid type: unit variant, expected struct variant at line 1 column 77"),
    ('{"name":"w","trigger":{"kind":"Manual"},"steps":[{"name":"c","kind":{"Command":[]}}]}',
     "invalid length 0, expected struct variant StepKind::Command with 1 element at line 1 column 81"),
    ("{\n  \"name\": \"w\",\n  \"name\": \"v\"\n}", "duplicate field `name` at line 3 column 8"),
]


@pytest.mark.parametrize("text, message", WORKFLOW_ERRORS)
@pytest.mark.parametrize("function", [m.workflow_validate, m.workflow_execution_order])
def test_workflow_errors_carry_the_prefix(function, text, message):
    raises_value_error(lambda: function(text), "Workflow parse error: " + message)


@pytest.mark.parametrize("text", [
    '{"name":"w","trigger":{"kind":"Manual"},"steps":[]}',
    STEP % "18446744073709551615",
    '["w","",["Manual"],[["a","Patch"],["b",{"Command":{"cmd":"make"}},"",["a"],0]]]',
])
def test_workflow_accepted(text):
    accepted(lambda: m.workflow_validate(text))
    accepted(lambda: m.workflow_execution_order(text))


# ---- verification specs (read before lang)

SPEC_ERRORS = [
    ('{"endpoint":"/x","method":"get","fields_to_verify":[]}',
     "invalid type: map, expected a sequence at line 1 column 0"),
    ('[["/x","get"]]',
     "invalid length 2, expected struct VerificationSpec with 3 elements at line 1 column 13"),
    ("[null]", "invalid type: null, expected struct VerificationSpec at line 1 column 5"),
]


@pytest.mark.parametrize("specs, message", SPEC_ERRORS)
@pytest.mark.parametrize("lang", ["python", "cobol"])
def test_spec_errors_come_before_lang(specs, message, lang):
    raises_value_error(lambda: m.synthesize_contracts("A", "1", "2", specs, lang), message)


def test_specs_accepted():
    accepted(lambda: m.synthesize_contracts(
        "A", "1", "2", '[{"endpoint":"/x","method":"post","fields_to_verify":["id"]}]', "python"))


# ---- maintenance plan (render_report_markdown, trust_report_render)

PLAN = ('{"status":"Clean","api_name":"A","old_version":"1","new_version":"2","breaking_changes":0,'
        '"total_affected_files":0,"total_affected_callsites":0,"impacted_endpoints":[],'
        '"patch_targets":[]}')
assert len(PLAN) == 187

PLAN_ERRORS = [
    (PLAN, "missing field `verification_specs` at line 1 column 187"),
    (PLAN[:-1] + ',"verification_specs":[],"status":"Clean"}',
     "duplicate field `status` at line 1 column 219"),
    ('{"status":"Unknown"}',
     "unknown variant `Unknown`, expected one of `Clean`, `NoImpact`, `ActionRequired` at line 1 column 19"),
    ('{"status":"clean"}',
     "unknown variant `clean`, expected one of `Clean`, `NoImpact`, `ActionRequired` at line 1 column 17"),
    ("[]", "invalid length 0, expected struct MaintenancePlan with 10 elements at line 1 column 2"),
    ('["Clean","A","1","2",0,0,0,[],[]]',
     "invalid length 9, expected struct MaintenancePlan with 10 elements at line 1 column 33"),
    ('"x"', 'invalid type: string "x", expected struct MaintenancePlan at line 1 column 3'),
    ("null", "invalid type: null, expected struct MaintenancePlan at line 1 column 4"),
    ("", "EOF while parsing a value at line 1 column 0"),
    ('{"breaking_changes":-1}', "invalid value: integer `-1`, expected u64 at line 1 column 22"),
    ('{"breaking_changes":1.5}', "invalid type: floating point `1.5`, expected u64 at line 1 column 23"),
]


@pytest.mark.parametrize("text, message", PLAN_ERRORS)
@pytest.mark.parametrize("function", [m.render_report_markdown, m.trust_report_render])
def test_plan_errors(function, text, message):
    raises_value_error(lambda: function(text), message)


@pytest.mark.parametrize("text", [
    PLAN[:-1] + ',"verification_specs":[]}',
    PLAN[:-1] + ',"verification_specs":[],"extra":{"x":[' + "[" * 5000 + "]" * 5000 + "]}}",
    '{"status":{"Clean":null},' + PLAN[18:-1] + ',"verification_specs":[]}',
    '["NoImpact","A","1","2",0,0,5,[],[],[]]',
])
@pytest.mark.parametrize("function", [m.render_report_markdown, m.trust_report_render])
def test_plan_accepted(function, text):
    accepted(lambda: function(text))
