"""Plan the repair of a tiny repository after its payments API changed.

The old and new descriptions, the repository and the scan configuration live
in examples/remendo/. The schema diff lists what changed; the plan tells which
call sites each breaking change reaches and which files and lines to patch.
"""

import json
from pathlib import Path

import nolvex

here = Path(__file__).resolve().parent / "remendo"
old = (here / "old.json").read_text()
new = (here / "new.json").read_text()
config = (here / "scan.json").read_text()

diff = json.loads(nolvex.schema_diff(old, new))
print(f"schema diff {diff['old_spec']['version']} -> {diff['new_spec']['version']}: "
      f"breaking {diff['breaking_count']}, warning {diff['warning_count']}, info {diff['info_count']}")
for endpoint in diff["endpoint_changes"]:
    for change in endpoint["changes"]:
        print(f"  {endpoint['method'].upper():6} {endpoint['path']:22} {change['severity']:8} {change['description']}")

plan = json.loads(nolvex.remendo_plan(old, new, str(here / "repo"), config))
print()
print(f"plan status: {plan['status']} ({plan['total_affected_callsites']} call sites "
      f"in {plan['total_affected_files']} files)")
for target in plan["patch_targets"]:
    file = Path(target["file_path"]).relative_to(here / "repo")
    lines = ", ".join(str(n) for n in target["line_numbers"])
    print(f"  patch {file} line {lines}: {target['reason']}")
    print(f"        upstream: {target['upstream_change']}")
for spec in plan["verification_specs"]:
    print(f"  verify {spec['method'].upper()} {spec['endpoint']}: {', '.join(spec['fields_to_verify'])}")
