"""remendo_plan: the schema diff of two descriptions, the call sites of a
repository judged against every changed operation, and the plan written from
them (status, kept operations with their three lists, patch targets,
verification specs, totals)."""

import json
import os
import tarfile
from pathlib import Path

import pytest

from nolvex import _core as m

SHARED = Path(__file__).resolve().parents[2].parent / "shared" / "data"


def pj(obj):
    """The pretty record form: two-space indent, no final line end."""
    return json.dumps(obj, indent=2, ensure_ascii=False)


def mk(root, files):
    for rel, data in files.items():
        path = Path(root) / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(data)


def config(sdk_names=(), base_urls=(), patterns=()):
    return json.dumps({"sdk_names": list(sdk_names), "api_base_urls": list(base_urls),
                       "method_patterns": list(patterns)})


def plan_of(old, new, root, cfg):
    return json.loads(m.remendo_plan(json.dumps(old), json.dumps(new), str(root), cfg))


def lines(callsites):
    return [c["line_number"] for c in callsites]


def reasons(endpoint):
    return [(u["line_number"], u["reason"]) for u in endpoint["unresolved_callsites"]]


def assert_counts_add_up(plan):
    files = set()
    for e in plan["impacted_endpoints"]:
        assert e["confirmed_count"] == len(e["affected_callsites"])
        assert e["false_positive_count"] == len(e["provably_unaffected_callsites"])
        assert e["unresolvable_count"] == len(e["unresolved_callsites"])
        assert e["confirmed_count"] + e["false_positive_count"] + e["unresolvable_count"] == e["total_sdk_references"]
        files.update(c["file_path"] for c in e["affected_callsites"])
    assert plan["total_affected_callsites"] == sum(e["confirmed_count"] for e in plan["impacted_endpoints"])
    assert plan["total_affected_files"] == len(files)
    assert plan["status"] == ("ActionRequired" if plan["total_affected_callsites"] else "NoImpact")


def assert_reads_back(text):
    """Both report functions read a written plan before anything else; a
    reader failure would be a ValueError."""
    for render in (m.render_report_markdown, m.trust_report_render):
        try:
            render(text)
        except NotImplementedError:
            pass


# ---- a full plan, exact text

OLD = {"info": {"title": "Pay", "version": "1"}, "paths": {
    "/v1/charges": {"post": {"parameters": [{"name": "amount", "in": "query", "required": True,
                                             "schema": {"type": "integer"}}], "responses": {"200": {}}}},
    "/v1/customers": {"get": {"responses": {"200": {}}}}}}
NEW = {"info": {"title": "Pay", "version": "2"}, "paths": {
    "/v1/charges": {"post": {"responses": {"200": {}}}},
    "/v1/customers": {"get": {"parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer"}}],
                              "responses": {"200": {}}}}}}
PAY_TS = "import Stripe from 'stripe';\nconst client = new Stripe(key);\nawait client.charges.create({amount: 1});\n"


def evidence(reason):
    return {
        "ImportReference": "Import statement only; cannot determine executed HTTP operation without callsite tracing.",
        "TypeReference": "Type reference or interface declaration; does not execute an HTTP operation at runtime.",
    }[reason]


def unresolved(reason, file, line, source):
    return {"reason": reason, "file_path": file, "line_number": line, "source_text": source, "provider": "Pay",
            "inferred_operation": None, "confidence_evidence": evidence(reason),
            "why_autofix_disabled": f"Uncertainty threshold exceeded ({reason}). "
                                    "Automated modification prohibited by safety policy."}


def test_full_plan_exact_text(tmp_path):
    mk(tmp_path, {"src/pay.ts": PAY_TS})
    f = str(tmp_path) + "/src/pay.ts"
    cfg = config(["stripe"], [], ["charges.create", "charges.create"])  # listed twice: two call sites
    ac = {"file_path": f, "line_number": 3, "line_content": "await client.charges.create({amount: 1});",
          "matched_pattern": "charges.create"}
    expected = {
        "status": "ActionRequired", "api_name": "Pay", "old_version": "1", "new_version": "2",
        "breaking_changes": 1, "total_affected_files": 1, "total_affected_callsites": 2,
        "impacted_endpoints": [{
            "path": "/v1/charges", "method": "post", "change_summary": ["Parameter 'amount' was removed"],
            "severity": "Breaking", "affected_callsites": [ac, ac], "confirmed_count": 2,
            "false_positive_count": 0, "unresolvable_count": 2, "total_sdk_references": 4,
            "unresolved_callsites": [
                unresolved("ImportReference", f, 1, "import Stripe from 'stripe';"),
                unresolved("TypeReference", f, 2, "const client = new Stripe(key);")],
            "provably_unaffected_callsites": []}],
        "patch_targets": [{"file_path": f, "line_numbers": [3], "reason": "POST /v1/charges has breaking changes",
                           "upstream_change": "Parameter 'amount' was removed"}],
        "verification_specs": [{"endpoint": "/v1/charges", "method": "post", "fields_to_verify": ["parameters.amount"]}],
    }
    text = m.remendo_plan(json.dumps(OLD), json.dumps(NEW), str(tmp_path), cfg)
    assert text == pj(expected)
    assert_reads_back(text)
    # Keywords reach the same arguments.
    assert m.remendo_plan(config_json=cfg, repo_root=str(tmp_path), new_json=json.dumps(NEW),
                          old_json=json.dumps(OLD)) == text


CLEAN_PAY_1 = {"status": "Clean", "api_name": "Pay", "old_version": "1", "new_version": "1", "breaking_changes": 0,
               "total_affected_files": 0, "total_affected_callsites": 0, "impacted_endpoints": [],
               "patch_targets": [], "verification_specs": []}


@pytest.mark.parametrize("new", [
    OLD,
    # Only additions: an operation, an optional parameter, a field, a status.
    {"info": OLD["info"], "paths": {**OLD["paths"], "/v1/x": {"get": {}}}},
    {"info": OLD["info"], "paths": {**OLD["paths"], "/v1/customers": {"get": {
        "parameters": [{"name": "q", "schema": {"type": "string"}}],
        "responses": {"200": {"content": {"application/json": {"schema": {"properties": {"id": {}}}}}},
                      "404": {}}}}}},
])
@pytest.mark.parametrize("root", ["/no/such/dir", "", "."])
def test_clean_without_looking_at_the_repository(new, root):
    assert m.remendo_plan(json.dumps(OLD), json.dumps(new), root, "{}") == pj(CLEAN_PAY_1)


def test_default_configuration_finds_nothing(tmp_path):
    mk(tmp_path, {"src/pay.ts": PAY_TS})
    for cfg in ("{}", ""):
        plan = plan_of(OLD, NEW, tmp_path, cfg)
        assert plan["status"] == "NoImpact"
        assert plan["breaking_changes"] == 1
        [e] = plan["impacted_endpoints"]
        assert (e["path"], e["method"]) == ("/v1/charges", "post")
        assert [e[k] for k in ("confirmed_count", "false_positive_count", "unresolvable_count",
                               "total_sdk_references")] == [0, 0, 0, 0]
        assert e["affected_callsites"] == e["unresolved_callsites"] == e["provably_unaffected_callsites"] == []
        assert plan["patch_targets"] == plan["verification_specs"] == []


@pytest.mark.parametrize("old, new, root, cfg, message", [
    # The configuration is read first, even before a broken description.
    (OLD, OLD, "{root}", "{ }", "missing field `sdk_names` at line 1 column 3"),
    ("x", OLD, "{root}", "{ }", "missing field `sdk_names` at line 1 column 3"),
    # The first broken description decides, with the reader's own message.
    ("x", "y", "{root}", "{}", "JSON parse error: "),
    (OLD, "[1,", "{root}", "{}", "JSON parse error: "),
    # A scan is needed and the root is no directory: not "no impact".
    (OLD, NEW, "{root}/missing", "{}", 'Repository root "{root}/missing" is not a directory'),
    (OLD, NEW, "{root}/file.py", "{}", 'Repository root "{root}/file.py" is not a directory'),
    (OLD, NEW, "", "{}", 'Repository root "" is not a directory'),
    (OLD, NEW, 'we"ird\\root', "{}", 'Repository root "we\\"ird\\\\root" is not a directory'),
])
def test_failures(tmp_path, old, new, root, cfg, message):
    (tmp_path / "file.py").write_text("x = 1\n")
    root = root.replace("{root}", str(tmp_path))
    message = message.replace("{root}", str(tmp_path))
    texts = [o if isinstance(o, str) else json.dumps(o) for o in (old, new)]
    with pytest.raises(ValueError) as info:
        m.remendo_plan(texts[0], texts[1], root, cfg)
    assert type(info.value) is ValueError
    if message.startswith("JSON parse error: "):
        # The description's message is the one schema_diff gives.
        with pytest.raises(ValueError) as diff_info:
            m.schema_diff(*texts)
        assert str(info.value) == str(diff_info.value)
        assert str(info.value).startswith("JSON parse error: ")
    else:
        assert str(info.value) == message


def test_a_root_that_is_a_link_to_a_directory_is_scanned(tmp_path):
    mk(tmp_path, {"real/pay.ts": PAY_TS})
    os.symlink(tmp_path / "real", tmp_path / "link")
    plan = plan_of(OLD, NEW, tmp_path / "link", config(["stripe"], [], ["charges.create"]))
    assert plan["status"] == "ActionRequired"


def test_warning_only_diff_lists_only_operations_with_affected_call_sites(tmp_path):
    body = lambda props: {"responses": {"200": {"content": {"application/json": {"schema": {"properties": props}}}}}}
    old = {"paths": {"/a": {"get": body({"x": {"type": "string"}})}, "/b": {"get": body({"y": {"type": "string"}})}}}
    new = {"paths": {"/a": {"get": body({})}, "/b": {"get": body({})}}}
    assert plan_of(old, new, tmp_path, "{}") == {**CLEAN_PAY_1, "status": "NoImpact", "api_name": "unknown",
                                                 "old_version": "0.0.0", "new_version": "0.0.0"}
    mk(tmp_path, {"c.js": "fetch('https://h.example/b')\n"})
    plan = plan_of(old, new, tmp_path, config([], ["h.example"]))
    assert [(e["path"], e["severity"]) for e in plan["impacted_endpoints"]] == [("/b", "Warning")]
    assert plan["status"] == "ActionRequired"
    assert plan["breaking_changes"] == 0


def test_info_only_operation_is_not_kept_beside_a_breaking_one(tmp_path):
    old = {"paths": {"/v1/charges": {"post": {}}, "/v1/refunds": {"post": {}}}}
    new = {"paths": {"/v1/charges": {"post": {"responses": {"200": {}}}}}}  # a status added, refunds removed
    mk(tmp_path, {"a.ts": "charges.create(x)\n"})
    plan = plan_of(old, new, tmp_path, config([], [], ["charges.create"]))
    assert [(e["method"], e["path"]) for e in plan["impacted_endpoints"]] == [("post", "/v1/refunds")]
    assert plan["status"] == "NoImpact"
    assert plan["patch_targets"] == []
    assert not any("charges" in t["reason"] for t in plan["patch_targets"])


# ---- the resolver through whole plans

RESOLVER_OLD = {"info": {"title": "Pay", "version": "1"}, "paths": {
    "/v1/customers": {"post": {"parameters": [{"name": "email", "in": "query", "schema": {"type": "string"}}],
                               "responses": {"200": {}}}},
    "/v1/customers/{customer}": {"get": {"parameters": [{"name": "customer", "in": "path", "required": True,
                                                         "schema": {"type": "string"}}], "responses": {"200": {}}}}}}
RESOLVER_NEW = {"info": {"title": "Pay", "version": "2"}, "paths": {
    "/v1/customers": {"post": {"responses": {"200": {}}}},
    "/v1/customers/{customer}": {"get": {"parameters": [{"name": "customer", "in": "path", "required": True,
                                                         "schema": {"type": "integer"}}], "responses": {"200": {}}}}}}


def test_resolver_matrix(tmp_path):
    mk(tmp_path, {"a.ts": "await this.stripe.customers.create({email})\ncustomers.retrieve(id)\ntwilio.calls.fetch(sid)\n"
                          "openai.models.del(m)\nclient[method](x)\n"
                          "const u = 'https://api.stripe.com/v1/customers/cus_123?expand=x';\n"})
    cfg = config([], ["https://api.stripe.com/v1/customers/cus_123?expand=x"],
                 ["await this.stripe.customers.create", "customers.retrieve", "twilio.calls.fetch",
                  "openai.models.del", "client[method]"])
    plan = plan_of(RESOLVER_OLD, RESOLVER_NEW, tmp_path, cfg)
    assert (plan["status"], plan["breaking_changes"], plan["total_affected_callsites"],
            plan["total_affected_files"]) == ("ActionRequired", 2, 4, 1)
    unresolved_lines = [(3, "CustomWrapper"), (4, "MissingSpecMapping"), (5, "DynamicMethodChain")]
    post, get = plan["impacted_endpoints"]
    assert (post["method"], post["path"]) == ("post", "/v1/customers")
    assert (lines(post["affected_callsites"]), lines(post["provably_unaffected_callsites"]), reasons(post)) == \
        ([1, 6], [2], unresolved_lines)
    assert (get["method"], get["path"]) == ("get", "/v1/customers/{customer}")
    assert (lines(get["affected_callsites"]), lines(get["provably_unaffected_callsites"]), reasons(get)) == \
        ([2, 6], [1], unresolved_lines)
    assert post["unresolved_callsites"][1]["confidence_evidence"] == (
        "Method pattern 'openai.models.del' has no matching operation in OpenAPI specification or canonical routes.")
    assert [e["total_sdk_references"] for e in plan["impacted_endpoints"]] == [6, 6]
    a = str(tmp_path) + "/a.ts"
    assert plan["patch_targets"] == [
        {"file_path": a, "line_numbers": [1, 6], "reason": "POST /v1/customers has breaking changes",
         "upstream_change": "Parameter 'email' was removed"},
        {"file_path": a, "line_numbers": [2, 6], "reason": "GET /v1/customers/{customer} has breaking changes",
         "upstream_change": "Parameter 'customer' type changed from 'string' to 'integer'"}]
    assert plan["verification_specs"] == [
        {"endpoint": "/v1/customers", "method": "post", "fields_to_verify": ["parameters.email"]},
        {"endpoint": "/v1/customers/{customer}", "method": "get", "fields_to_verify": ["parameters.customer"]}]
    assert_counts_add_up(plan)


def test_sdk_table_answers_when_the_index_is_empty(tmp_path):
    old = {"paths": {"/v1/charges": {"post": {"responses": {"200": {}}}, "head": {}}, "/v1/messages": {"post": {}}}}
    new = {"paths": {"/v1/charges": {"head": {}}}}  # head only: the index holds no name
    mk(tmp_path, {"a.js": "stripe.charges.create({ amount })\nanthropic.messages.create(req)\n"
                          "stripe.stripe.charges.create()\noctokit.rest.pulls.create(p)\n"})
    cfg = config([], [], ["charges.create({", "messages.create", "stripe.stripe.charges.create", "rest.pulls.create"])
    plan = plan_of(old, new, tmp_path, cfg)
    assert (plan["api_name"], plan["old_version"], plan["new_version"]) == ("unknown", "0.0.0", "0.0.0")
    assert (plan["breaking_changes"], plan["status"], plan["total_affected_callsites"],
            plan["total_affected_files"]) == (2, "ActionRequired", 2, 1)
    charges, messages = plan["impacted_endpoints"]
    assert charges["change_summary"] == ["POST /v1/charges was removed"]
    assert (lines(charges["affected_callsites"]), lines(charges["provably_unaffected_callsites"]),
            reasons(charges)) == ([1], [2, 4], [(3, "MissingSpecMapping")])
    assert (lines(messages["affected_callsites"]), lines(messages["provably_unaffected_callsites"]),
            reasons(messages)) == ([2], [1, 4], [(3, "MissingSpecMapping")])
    assert [(t["line_numbers"], t["reason"]) for t in plan["patch_targets"]] == [
        ([1], "POST /v1/charges has breaking changes"), ([2], "POST /v1/messages has breaking changes")]
    assert plan["verification_specs"] == []


# One operation changes (POST /v1/customers/{customer}); each row is one line
# of a file and the list it lands in.
VERDICT_OLD = {"paths": {"/v1/customers/{customer}": {
    "post": {"parameters": [{"name": "name", "schema": {"type": "string"}}]},
    "patch": {}, "get": {}}}}
VERDICT_NEW = {"paths": {"/v1/customers/{customer}": {"post": {}, "patch": {}, "get": {}}}}


@pytest.mark.parametrize("pattern, line, verdict", [
    # post is visited after patch, so customers.update names POST
    ("customers.update", "customers.update(id, x)", "affected"),
    ("customers.modify", "customers.modify(id, x)", "unaffected"),  # PATCH
    ("customers.retrieve", "customers.retrieve(id)", "unaffected"),  # same path, GET
    ("stripeClient.customers.update", "stripeClient.customers.update(id)", "affected"),
    ("  await client.customers.update( ", "x", "affected"),  # white space and "(" cut, the prefix too
    ("customers.update(", "customers.update(id)", "affected"),
    ("customers.update({", "customers.update({name})", "unaffected"),  # table row: the collection path
    ("Customers.update", "Customers.update()", "MissingSpecMapping"),  # names are case-sensitive
    ("this.client.customers.update", "this.client.customers.update()", "affected"),
    ("svc.customers.update", "svc.customers.update()", "MissingSpecMapping"),  # no such receiver
    ("sendMail", "sendMail()", "CustomWrapper"),
    ("api.request", "api.request('/x')", "CustomWrapper"),
    ("api.callApi", "api.callApi()", "CustomWrapper"),
    ("getattr(c, n)", "getattr(c, n)()", "DynamicMethodChain"),
    ("c[$op]", "c[$op]()", "DynamicMethodChain"),
    ("$http.post", "$http.post()", "DynamicMethodChain"),
])
def test_method_call_verdicts(tmp_path, pattern, line, verdict):
    mk(tmp_path, {"a.ts": f"{pattern} {line}\n"})
    plan = plan_of(VERDICT_OLD, VERDICT_NEW, tmp_path, config([], [], [pattern]))
    [e] = plan["impacted_endpoints"]
    got = ("affected" if e["affected_callsites"] else "unaffected" if e["provably_unaffected_callsites"]
           else e["unresolved_callsites"][0]["reason"])
    assert got == verdict
    assert e["total_sdk_references"] == 1


URL_OLD = {"paths": {p: {"post": {"parameters": [{"name": "a"}]}}
                     for p in ("/v1/charges", "/v1/charges/{charge}", "/v1/refunds")}}
URL_NEW = {"paths": {p: {"post": {}} for p in ("/v1/charges", "/v1/charges/{charge}", "/v1/refunds")}}


@pytest.mark.parametrize("base, line, affected", [
    # A bare host: the line's own URL decides.
    ("api.example.com", 'fetch("https://api.example.com/v1/charges")', ["/v1/charges"]),
    ("api.example.com", "fetch(`https://api.example.com/v1/charges/ch_1`, opts)",
     ["/v1/charges", "/v1/charges/{charge}"]),
    ("api.example.com", "url = 'https://api.example.com/v1/refunds?limit=3'", ["/v1/refunds"]),
    ("api.example.com", "<a href=https://api.example.com/v1/charges>pay</a>", ["/v1/charges"]),
    ("api.example.com", "const host = 'api.example.com';", []),
    # A full base URL holds its own path.
    ("https://api.example.com/v1/charges", "BASE = 'https://api.example.com/v1/charges'", ["/v1/charges"]),
    ("https://api.example.com/v1/charges/", "x = \"https://api.example.com/v1/charges/\" + id",
     ["/v1/charges"]),
    # A URL in a comment is still a reference.
    ("api.example.com", "// see https://api.example.com/v1/refunds", ["/v1/refunds"]),
])
def test_url_reference_verdicts(tmp_path, base, line, affected):
    mk(tmp_path, {"a.py": line + "\n"})
    plan = plan_of(URL_OLD, URL_NEW, tmp_path, config([], [base]))
    got = [e["path"] for e in plan["impacted_endpoints"] if e["affected_callsites"]]
    assert got == affected
    for e in plan["impacted_endpoints"]:
        assert e["unresolved_callsites"] == []
        for c in e["affected_callsites"] + e["provably_unaffected_callsites"]:
            assert c["matched_pattern"] == base and c["line_content"] == line


def test_imports_and_type_references_are_unresolved_under_every_operation(tmp_path):
    mk(tmp_path, {"b.py": "import stripe\n", "a.ts": "let s: Stripe;\n"})
    plan = plan_of(URL_OLD, URL_NEW, tmp_path, config(["stripe"]))
    assert len(plan["impacted_endpoints"]) == 3
    for e in plan["impacted_endpoints"]:
        assert sorted(u["reason"] for u in e["unresolved_callsites"]) == ["ImportReference", "TypeReference"]
        assert e["unresolvable_count"] == 2
    assert plan["status"] == "NoImpact"


def test_patch_targets_keep_the_order_files_first_appear(tmp_path):
    names = [f"f{i}.ts" for i in (3, 1, 4, 0, 2)]
    mk(tmp_path, {n: "x\ncharges.create(a)\ncharges.create(b)\n" for n in names})
    old = {"paths": {"/v1/charges": {"post": {"parameters": [{"name": "a"}]}}}}
    new = {"paths": {"/v1/charges": {"post": {}}}}
    cfg = config([], [], ["charges.create"])
    plan = plan_of(old, new, tmp_path, cfg)
    first_seen = list(dict.fromkeys(c["file_path"] for c in plan["impacted_endpoints"][0]["affected_callsites"]))
    assert [t["file_path"] for t in plan["patch_targets"]] == first_seen
    assert all(t["line_numbers"] == [2, 3] for t in plan["patch_targets"])
    assert plan["total_affected_files"] == 5
    # The same tree gives the same plan.
    assert m.remendo_plan(json.dumps(old), json.dumps(new), str(tmp_path), cfg) == pj(plan)


def test_a_call_site_affected_by_two_operations_counts_twice_and_its_file_once(tmp_path):
    mk(tmp_path, {"a.py": "u = 'https://h/v1/charges/ch_1'\n"})
    plan = plan_of(URL_OLD, URL_NEW, tmp_path, config([], ["https://h"]))
    assert plan["total_affected_callsites"] == 2
    assert plan["total_affected_files"] == 1
    assert len(plan["patch_targets"]) == 2


def test_unresolved_source_text_is_the_trimmed_line(tmp_path):
    mk(tmp_path, {"a.py": "\t  import stripe \u3000\r\n"})
    plan = plan_of(OLD, NEW, tmp_path, config(["stripe"]))
    [u] = plan["impacted_endpoints"][0]["unresolved_callsites"]
    assert u["source_text"] == "import stripe"
    assert u["provider"] == "Pay"


def test_plans_read_back(tmp_path):
    mk(tmp_path, {"src/pay.ts": PAY_TS, "src/ü \"q\".py": "import stripe\nstripe.Charge.create()\n"})
    for old, new, cfg in [(OLD, NEW, config(["stripe"], [], ["charges.create"])), (OLD, OLD, "{}"),
                          (RESOLVER_OLD, RESOLVER_NEW, config(["stripe"], ["https://"], ["x\\y", "\t"]))]:
        assert_reads_back(m.remendo_plan(json.dumps(old), json.dumps(new), str(tmp_path), cfg))


def test_the_worked_example_runs(capsys):
    import runpy
    example = Path(__file__).resolve().parents[2] / "examples" / "remendo_plan.py"
    runpy.run_path(str(example), run_name="__main__")
    out = capsys.readouterr().out
    assert "plan status: ActionRequired" in out
    assert "patch src/billing.ts line 6: POST /v1/charges has breaking changes" in out
    assert "patch app/refunds.py line 3: POST /v1/refunds has breaking changes" in out


# ---- real descriptions against real trees

PAIRS = {
    "twilio": ("twilio_api_v2010__df1ebc6_2020-12-01.json", "twilio_api_v2010__d50069b_2026-04-14.json",
               {"sdk_names": ["twilio"], "api_base_urls": ["api.twilio.com"],
                "method_patterns": ["messages.create", "calls.create", "calls.fetch", "messages.list"]}),
    "stripe": ("stripe_spec3__v1_2020-11-17.json", "stripe_spec3__v127_2022-04-12.json",
               {"sdk_names": ["stripe", "@stripe/stripe-node"], "api_base_urls": ["api.stripe.com"],
                "method_patterns": ["paymentIntents.create", "customers.create", "setupIntents.create",
                                    "checkout.sessions.create", "paymentIntents.retrieve", "subscriptions.create"]}),
}
TREES = ["stripe-samples_accept-a-payment_1a57c3b2f5aa.tar.gz", "anthropics_anthropic-quickstarts_44c2b5c97d6d.tar.gz"]


@pytest.fixture(scope="module")
def real_trees(tmp_path_factory):
    if not (SHARED / "trees").is_dir():
        pytest.skip(f"the shared data set is not beside the repository ({SHARED})")
    root = tmp_path_factory.mktemp("trees")
    out = {}
    for name in TREES:
        with tarfile.open(SHARED / "trees" / name) as tar:
            tar.extractall(root / name, filter="data") if hasattr(tarfile, "data_filter") else tar.extractall(root / name)
        out[name] = root / name
    return out


@pytest.mark.parametrize("pair", sorted(PAIRS))
@pytest.mark.parametrize("tree", TREES)
def test_real_pairs_against_real_trees(real_trees, pair, tree):
    old_name, new_name, cfg = PAIRS[pair]
    old = (SHARED / "openapi" / old_name).read_text()
    new = (SHARED / "openapi" / new_name).read_text()
    text = m.remendo_plan(old, new, str(real_trees[tree]), json.dumps(cfg))
    plan = json.loads(text)
    assert plan["status"] != "Clean"
    assert plan["breaking_changes"] > 0
    assert_counts_add_up(plan)
    refs = {e["total_sdk_references"] for e in plan["impacted_endpoints"]}
    assert len(refs) <= 1
    for t in plan["patch_targets"]:
        assert t["line_numbers"] == sorted(set(t["line_numbers"]))
        assert t["reason"].endswith(" has breaking changes")
    assert_reads_back(text)
