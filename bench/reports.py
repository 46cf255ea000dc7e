"""The two plan reports and contract synthesis on large generated plans, side
by side with `json.loads` of the same plan or specs text: the least a Python
caller does to the text before rendering anything of it. Prints MB/s of the
input for each, our speed over the peer's, and the size of what we write
(contract files are several times their specs).

    python bench/reports.py
"""

import json
import random

from nolvex import _core as m
from timing import best_of


def plan_text(endpoints, sites):
    rng = random.Random(7)
    reasons = ["TypeReference", "ImportReference", "CustomWrapper", "GeneratedCode"]

    def site(i):
        return {"file_path": f"./src/module_{i % 97}/file_{i}.ts", "line_number": rng.randint(1, 5000),
                "line_content": "    await client.charges.create({ amount: total, currency });  ",
                "matched_pattern": "charges.create"}

    eps = [{"path": f"/v1/resource_{e}/{{id}}", "method": "post", "severity": "Breaking",
            "change_summary": [f"Parameter 'p{k}' type changed from 'integer' to 'string'" for k in range(3)],
            "affected_callsites": [site(i) for i in range(sites)],
            "provably_unaffected_callsites": [site(i) for i in range(sites // 2)],
            "unresolved_callsites": [{"reason": reasons[i % 4], "file_path": "./x.ts", "line_number": i,
                                      "source_text": "s", "provider": "Pay", "confidence_evidence": "e",
                                      "why_autofix_disabled": "w"} for i in range(sites // 4)],
            "confirmed_count": sites, "false_positive_count": sites // 2, "unresolvable_count": sites // 4,
            "total_sdk_references": sites * 2} for e in range(endpoints)]
    return json.dumps({"status": "ActionRequired", "api_name": "Pay", "old_version": "1", "new_version": "2",
                       "breaking_changes": endpoints, "total_affected_files": sites, "total_affected_callsites": sites,
                       "impacted_endpoints": eps,
                       "patch_targets": [{"file_path": f"./f{i}.ts", "line_numbers": list(range(i, i + 20)),
                                          "reason": "r", "upstream_change": "u"} for i in range(endpoints)],
                       "verification_specs": [{"endpoint": f"/v1/resource_{e}", "method": "post",
                                               "fields_to_verify": ["parameters.amount", "response.id"]}
                                              for e in range(endpoints)]})


def specs_text(count):
    return json.dumps([{"endpoint": f"/v1/resource_{i}/{{id}}", "method": "post",
                        "fields_to_verify": [f"parameters.p{k}" for k in range(4)] + ["response.data.id", "it's"]}
                       for i in range(count)])


def row(name, text, ours):
    size = len(text.encode()) / 1e6
    t_ours, out = best_of(ours)
    t_peer, _ = best_of(lambda: json.loads(text))
    print(f"{name:34} {size:8.1f} MB {size / t_ours:9.1f} MB/s {size / t_peer:9.1f} MB/s {t_peer / t_ours:7.2f}x"
          f" {len(out.encode()) / 1e6:9.1f} MB")


print(f"{'input':34} {'size':>11} {'nolvex':>14} {'json.loads':>14} {'ratio':>8} {'written':>12}")
for endpoints, sites in ((200, 50), (2000, 20)):
    text = plan_text(endpoints, sites)
    row(f"markdown, {endpoints} endpoints x {sites}", text, lambda: m.render_report_markdown(text))
    row(f"trust, {endpoints} endpoints x {sites}", text, lambda: m.trust_report_render(text))
for count in (1000, 20000):
    text = specs_text(count)
    row(f"pytest, {count} specs", text, lambda: m.synthesize_contracts("Pay", "1", "2", text, "python"))
    row(f"vitest, {count} specs", text, lambda: m.synthesize_contracts("Pay", "1", "2", text, "ts"))
