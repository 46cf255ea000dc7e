"""schema_diff: the OpenAPI reader and the diff through the module, with the
exact pretty text, the reader's failures, and the real description pairs."""

import json
import pathlib

import pytest

from nolvex import _core as m


def pretty(obj):
    """The record output form: two-space indent, raw non-ASCII, no final newline."""
    return json.dumps(obj, indent=2, ensure_ascii=False)


def ch(field_path, kind, severity, description):
    return {"field_path": field_path, "kind": kind, "severity": severity, "description": description}


def diff(old, new):
    return json.loads(m.schema_diff(json.dumps(old), json.dumps(new)))


def result(old_spec, new_spec, changes, counts):
    b, w, i = counts
    return {"old_spec": old_spec, "new_spec": new_spec, "endpoint_changes": changes,
            "breaking_count": b, "warning_count": w, "info_count": i}


def body(schema):
    return {"content": {"application/json": {"schema": schema}}}


UNKNOWN = {"title": "unknown", "version": "0.0.0", "endpoint_count": 0}


# ---- every change kind in one pair of documents

PETS_OLD = {"info": {"title": "Pets", "version": "1.0"}, "paths": {
    "/pets": {
        "get": {"parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer"}},
                               {"$ref": "#/components/parameters/X"}],
                "responses": {"200": body({"type": "object", "properties": {
                    "id": {"type": "integer"},
                    "owner": {"type": "object", "properties": {"name": {"type": "string"}}},
                    "tags": {"type": "array", "items": {"properties": {"label": {"type": "string"}}}}}})}},
        "put": {"responses": {"201": {"description": "ok"}}}},
    "/pets/{id}": {"parameters": [{"name": "id", "in": "path", "required": True}],
                   "get": {"responses": {"200": {}}}}}}

PETS_NEW = {"info": {"title": "Pets", "version": "2.0"}, "paths": {
    "/pets": {
        "get": {"parameters": [{"name": "limit", "in": "query", "required": True, "schema": {"type": "string"}},
                               {"name": "q", "in": "query", "schema": {"type": "string"}}],
                "responses": {"200": body({"type": "object", "properties": {
                    "id": {"type": "string"},
                    "owner": {"type": "object", "properties": {}},
                    "tags": {"type": "array", "items": {"properties": {"label": {"type": "string"}}}},
                    "next": {"type": "string"}}}),
                    "404": {"description": "nf"}}},
        "patch": {"responses": {"201": {"description": "ok"}}}},
    "/pets/{id}": {"parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "string"}}],
                   "get": {"responses": {"200": {}}}}}}

PETS_DIFF = result(
    {"title": "Pets", "version": "1.0", "endpoint_count": 3},
    {"title": "Pets", "version": "2.0", "endpoint_count": 3},
    [{"path": "/pets", "method": "get", "changes": [
        ch("parameters.q", {"ParameterAdded": {"required": False}}, "Info",
           "Parameter 'q' was added (required=false)"),
        ch("parameters.limit", {"ParameterTypeChanged": {"from": "integer", "to": "string"}}, "Breaking",
           "Parameter 'limit' type changed from 'integer' to 'string'"),
        ch("parameters.limit", {"ParameterRequiredChanged": {"was": False, "now": True}}, "Breaking",
           "Parameter 'limit' required changed from false to true"),
        ch("response.owner.name", "ResponseFieldRemoved", "Warning", "Response field 'owner.name' was removed"),
        ch("response.next", "ResponseFieldAdded", "Info", "Response field 'next' was added"),
        ch("response.id", {"ResponseFieldTypeChanged": {"from": "integer", "to": "string"}}, "Breaking",
           "Response field 'id' type changed from 'integer' to 'string'"),
        ch("responses.404", {"ResponseStatusAdded": {"status": "404"}}, "Info",
           "Response status '404' was added")]},
     {"path": "/pets", "method": "patch", "changes": [ch("", "EndpointAdded", "Info", "PATCH /pets was added")]},
     {"path": "/pets", "method": "put", "changes": [ch("", "EndpointRemoved", "Breaking", "PUT /pets was removed")]}],
    (4, 1, 4))


def test_every_change_kind_in_order_with_exact_text():
    assert m.schema_diff(json.dumps(PETS_OLD), json.dumps(PETS_NEW)) == pretty(PETS_DIFF)


def test_keywords_and_the_remaining_kinds():
    old = {"paths": {"/a": {"get": {"parameters": [{"name": "p", "required": True}, {"name": "gone"}],
                                    "responses": {"201": {}}}}}}
    new = {"paths": {"/a": {"get": {"parameters": [{"name": "p"}]}}}}
    out = m.schema_diff(new_json=json.dumps(new), old_json=json.dumps(old))
    assert json.loads(out)["endpoint_changes"] == [{"path": "/a", "method": "get", "changes": [
        ch("parameters.gone", "ParameterRemoved", "Breaking", "Parameter 'gone' was removed"),
        ch("parameters.p", {"ParameterRequiredChanged": {"was": True, "now": False}}, "Info",
           "Parameter 'p' required changed from true to false"),
        ch("responses.201", {"ResponseStatusRemoved": {"status": "201"}}, "Warning",
           "Response status '201' was removed")]}]


def test_trivial_documents():
    assert m.schema_diff("[]", "5") == pretty(result(UNKNOWN, UNKNOWN, [], (0, 0, 0)))
    out = diff({"info": {"title": 5, "version": ""}}, {})
    assert out["old_spec"] == {"title": "unknown", "version": "", "endpoint_count": 0}
    assert out["new_spec"] == UNKNOWN


def test_same_text_and_summary_only_changes():
    text = json.dumps(PETS_NEW)
    same = json.loads(m.schema_diff(text, text))
    assert same["endpoint_changes"] == [] and same["old_spec"] == same["new_spec"]
    assert (same["breaking_count"], same["warning_count"], same["info_count"]) == (0, 0, 0)
    retitled = dict(PETS_NEW, info={"title": "Other \"pets\"\té", "version": "9"})
    out = m.schema_diff(text, json.dumps(retitled))
    assert json.loads(out)["endpoint_changes"] == []
    assert '"title": "Other \\"pets\\"\\té"' in out


def test_order_by_path_bytes_then_method():
    new = {"paths": {"/b": {"get": {}}, "/a/b": {"get": {}}, "/a": {"get": {}, "delete": {}},
                     "/pets/{id}": {"get": {}}, "/pets/mine": {"get": {}}}}
    out = diff({}, new)
    assert [(e["path"], e["method"]) for e in out["endpoint_changes"]] == [
        ("/a", "delete"), ("/a", "get"), ("/a/b", "get"), ("/b", "get"),
        ("/pets/mine", "get"), ("/pets/{id}", "get")]
    assert out["info_count"] == 6


# ---- the reader's edge rules, seen through the diff against an empty operation

def fields_and_params(op):
    """The changes of get:/x against an operation with nothing, as (field_path, kind name) pairs."""
    out = diff({"paths": {"/x": {"get": {}}}}, {"paths": {"/x": {"get": op}}})
    if not out["endpoint_changes"]:
        return []
    return [(c["field_path"], c["kind"]) for c in out["endpoint_changes"][0]["changes"]]


def fields(schema):
    return [fp for fp, _ in fields_and_params({"responses": {"200": body(schema)}}) if fp.startswith("response.")]


def param_changes(params):
    return fields_and_params({"parameters": params})


@pytest.mark.parametrize("case, got, want", [
    ("object child", lambda: fields({"properties": {"id": {"type": "integer"},
                                                    "owner": {"type": "object", "properties": {"name": {}}}}}),
     ["response.id", "response.owner", "response.owner.name"]),
    ("array items", lambda: fields({"properties": {"tags": {"type": "array",
                                                            "items": {"properties": {"label": {}}}}}}),
     ["response.tags", "response.tags[].label"]),
    ("scalar items", lambda: fields({"properties": {"tags": {"type": "array", "items": {"type": "string"}}}}),
     ["response.tags"]),
    ("untyped object not walked", lambda: fields({"properties": {"u": {"properties": {"v": {}}}}}), ["response.u"]),
    ("top-level array body", lambda: fields({"type": "array", "items": {"properties": {"id": {}}}}), []),
    ("empty property name", lambda: fields({"properties": {"": {"type": "object", "properties": {"x": {}}}}}),
     ["response.", "response.x"]),
    ("dotted name collides", lambda: fields({"properties": {"a": {"type": "object", "properties": {"b": {}}},
                                                            "a.b": {}}}),
     ["response.a", "response.a.b"]),
    ("other media type", lambda: fields_and_params(
        {"responses": {"200": {"content": {"application/json; charset=utf-8": {"schema": {"properties": {"a": {}}}}}}}}),
     [("responses.200", {"ResponseStatusAdded": {"status": "200"}})]),
    ("same name in two places", lambda: param_changes(
        [{"name": "id", "in": "path", "required": True}, {"name": "id", "in": "query"}]),
     [("parameters.id", {"ParameterAdded": {"required": False}})]),
    ("nameless, empty, non-string and ref parameters", lambda: param_changes(
        [{"in": "query"}, {"name": ""}, {"name": 3}, {"$ref": "#/p"}, "p"]), []),
    ("required must be JSON true", lambda: param_changes(
        [{"name": "a", "required": "true"}, {"name": "b", "in": "path"}, {"name": "c", "required": True}]),
     [("parameters.a", {"ParameterAdded": {"required": False}}),
      ("parameters.b", {"ParameterAdded": {"required": False}}),
      ("parameters.c", {"ParameterAdded": {"required": True}})]),
    ("paths that are not objects", lambda: diff({}, {"paths": [{"get": {}}]})["endpoint_changes"], []),
    ("path item that is a string", lambda: diff({}, {"paths": {"/a": "get"}})["new_spec"]["endpoint_count"], 0),
    ("only exact lower-case methods", lambda: [e["method"] for e in diff(
        {}, {"paths": {"/a": {"get": {}, "GET": {}, "trace": {}, "parameters": []}}})["endpoint_changes"]],
     ["get"]),
    ("null and string operations count", lambda: diff(
        {}, {"paths": {"/a": {"get": None, "post": "x"}}})["new_spec"]["endpoint_count"], 2),
])
def test_reader_edge_rules(case, got, want):
    assert got() == want, case


@pytest.mark.parametrize("old_type, new_schema, want", [
    ("integer", {}, ("integer", "any")),
    ("integer", {"type": ["integer", "null"]}, ("integer", "any")),
    ("string", {"$ref": "#/components/schemas/S"}, ("string", "any")),
])
def test_type_lost_to_any(old_type, new_schema, want):
    old = {"paths": {"/x": {"get": {"parameters": [{"name": "p", "schema": {"type": old_type}}],
                                    "responses": {"200": body({"properties": {"f": {"type": old_type}}})}}}}}
    new = {"paths": {"/x": {"get": {"parameters": [{"name": "p", "schema": new_schema}],
                                    "responses": {"200": body({"properties": {"f": new_schema}})}}}}}
    kinds = [c["kind"] for c in diff(old, new)["endpoint_changes"][0]["changes"]]
    f, t = want
    assert kinds == [{"ParameterTypeChanged": {"from": f, "to": t}}, {"ResponseFieldTypeChanged": {"from": f, "to": t}}]


# ---- failures

@pytest.mark.parametrize("old, new, message", [
    ("", "{}", "JSON parse error: EOF while parsing a value at line 1 column 0"),
    ("{", "nope", "JSON parse error: EOF while parsing an object at line 1 column 1"),
    ("{}", "nope", "JSON parse error: expected ident at line 1 column 2"),
    ("{}", '{"a":1}\n}', "JSON parse error: trailing characters at line 2 column 1"),
    ("openapi: 3.0.0\ninfo: {}\n", "also: [yaml", "JSON parse error: expected value at line 1 column 1"),
    ('{"a":"\\x"}', "{", "JSON parse error: invalid escape at line 1 column 8"),
])
def test_parse_failures_old_first(old, new, message):
    with pytest.raises(ValueError) as info:
        m.schema_diff(old, new)
    assert type(info.value) is ValueError and info.value.args == (message,)


def test_nesting_limit():
    assert json.loads(m.schema_diff("[" * 127 + "]" * 127, "{}"))["old_spec"] == UNKNOWN
    with pytest.raises(ValueError, match=r"^JSON parse error: .* at line 1 column 128$"):
        m.schema_diff("{}", "[" * 128 + "]" * 128)


def test_duplicate_keys_keep_the_last():
    out = json.loads(m.schema_diff('{"info":{"title":"A","title":"B"}}', "{}"))
    assert out["old_spec"]["title"] == "B"


# ---- real descriptions

DATA = pathlib.Path(__file__).resolve().parents[2] / ".." / "shared" / "data" / "openapi"
PAIRS = [
    ("oai_v3.0_petstore.json", "oai_v3.0_petstore-expanded.json"),
    ("twilio_video_v1__df1ebc6_2020-12-01.json", "twilio_video_v1__d50069b_2026-04-14.json"),
    ("twilio_api_v2010__df1ebc6_2020-12-01.json", "twilio_api_v2010__d50069b_2026-04-14.json"),
    ("stripe_spec3__v1_2020-11-17.json", "stripe_spec3__v127_2022-04-12.json"),
]


def real(name):
    path = DATA / name
    if not path.is_file():
        pytest.skip(f"real OpenAPI description {name} is not in ../shared/data/openapi")
    return path.read_text(encoding="utf-8")


@pytest.mark.parametrize("old_name, new_name", PAIRS)
def test_real_pairs(old_name, new_name):
    old, new = real(old_name), real(new_name)
    text = m.schema_diff(old, new)
    assert m.schema_diff(old, new) == text
    out = json.loads(text)
    severities = [c["severity"] for e in out["endpoint_changes"] for c in e["changes"]]
    assert out["breaking_count"] == severities.count("Breaking")
    assert out["warning_count"] == severities.count("Warning")
    assert out["info_count"] == severities.count("Info")
    keys = [(e["path"].encode(), e["method"].encode()) for e in out["endpoint_changes"]]
    assert keys == sorted(keys) and len(set(keys)) == len(keys)
    assert all(e["changes"] for e in out["endpoint_changes"])
    same = json.loads(m.schema_diff(new, new))
    assert same["endpoint_changes"] == [] and same["old_spec"] == out["new_spec"]


def test_petstore_pair_exactly():
    out = json.loads(m.schema_diff(real("oai_v3.0_petstore.json"), real("oai_v3.0_petstore-expanded.json")))
    assert (out["old_spec"]["endpoint_count"], out["new_spec"]["endpoint_count"]) == (3, 4)
    assert (out["breaking_count"], out["warning_count"], out["info_count"]) == (1, 1, 4)
    assert [(e["path"], e["method"], [c["description"] for c in e["changes"]]) for e in out["endpoint_changes"]] == [
        ("/pets", "get", ["Parameter 'tags' was added (required=false)"]),
        ("/pets", "post", ["Response status '201' was removed", "Response status '200' was added"]),
        ("/pets/{id}", "delete", ["DELETE /pets/{id} was added"]),
        ("/pets/{id}", "get", ["GET /pets/{id} was added"]),
        ("/pets/{petId}", "get", ["GET /pets/{petId} was removed"]),
    ]


def test_yaml_description_fails_clearly():
    text = real("NEGATIVE-yaml-only_twilio_taskrouter_v1__d50069b.yaml")
    with pytest.raises(ValueError, match=r"^JSON parse error: expected value at line 1 column 1$"):
        m.schema_diff(text, "{}")
    with pytest.raises(ValueError, match=r"^JSON parse error: "):
        m.schema_diff("{}", text)
