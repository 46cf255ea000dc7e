#!/usr/bin/env python3
"""The repair plan, stage by stage, beside Python's json.loads of the same two
descriptions, measured in one run.

Builds bench/remendo_plan_bench.cpp with the sources it needs (release flags)
and times, on the Stripe pair of ../shared/data/openapi against the
stripe-samples tree of ../shared/data/trees, reading both descriptions, the
schema diff, the scan, the classification, writing the plan and the whole
call, with the share of each. The peer is json.loads of the two texts, which
only reads them. Then a generated case (200 changed operations, 5,000 call
sites in 50 files) through the same stages, and the classification alone over
a grid of sizes, whose time per operation and call site stays flat when the
cost grows linearly.

    python3 bench/remendo_plan.py
"""
import glob
import json
import os
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from timing import best_of  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(os.path.dirname(ROOT), "shared", "data")
STRIPE_OLD = "stripe_spec3__v1_2020-11-17.json"
STRIPE_NEW = "stripe_spec3__v127_2022-04-12.json"
STRIPE_TREE = "stripe-samples_accept-a-payment_1a57c3b2f5aa.tar.gz"
STRIPE_CONFIG = {"sdk_names": ["stripe", "@stripe/stripe-node"], "api_base_urls": ["api.stripe.com"],
                 "method_patterns": ["paymentIntents.create", "customers.create", "setupIntents.create",
                                     "checkout.sessions.create", "paymentIntents.retrieve", "subscriptions.create"]}
STAGES = ["parse", "diff", "scan", "classify", "write"]


def build():
    out = os.path.join(ROOT, "build", "bench", "remendo_plan_bench")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    src = os.path.join(ROOT, "src")
    srcs = [os.path.join(ROOT, "bench", "remendo_plan_bench.cpp"), os.path.join(src, "support", "panic.cpp")]
    for folder in ("json", "text", "records", "engines/openapi", "engines/ast", "engines/remendo"):
        srcs += sorted(glob.glob(os.path.join(src, folder, "*.cpp")))
    libs = []
    for pkg in ("icu-uc", "icu-i18n", "libpcre2-8"):
        libs += subprocess.run(["pkg-config", "--libs", pkg], capture_output=True, text=True).stdout.split()
    cxx = os.environ.get("CXX", "c++")
    subprocess.run([cxx, "-std=c++23", "-O2", "-DNDEBUG", "-I", src, *srcs, "-o", out,
                    *(libs or ["-licui18n", "-licuuc", "-licudata", "-lpcre2-8"])], check=True)
    return out


def run_stages(exe, old, new, root, config):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(config, f)
    try:
        out = subprocess.run([exe, old, new, root, f.name], check=True, capture_output=True, text=True).stdout
    finally:
        os.unlink(f.name)
    times, notes = {}, []
    for line in out.splitlines():
        if line.startswith("#"):
            notes.append(line[2:])
        else:
            name, seconds = line.split()
            times[name] = float(seconds)
    return times, notes


def json_loads_seconds(old, new):
    texts = [open(p, encoding="utf-8").read() for p in (old, new)]
    seconds, _ = best_of(lambda: [json.loads(t) for t in texts], budget=2.0, most=7)
    return seconds


def report(title, exe, old, new, root, config):
    times, notes = run_stages(exe, old, new, root, config)
    peer = json_loads_seconds(old, new)
    staged = sum(times[s] for s in STAGES)
    print(f"== {title}")
    for note in notes:
        print(f"   {note}")
    for s in STAGES:
        print(f"   {s:9} {times[s] * 1e3:9.2f} ms  {100 * times[s] / staged:5.1f} %")
    print(f"   {'whole':9} {times['whole'] * 1e3:9.2f} ms  (remendo_plan core, one call)")
    print(f"   json.loads of both descriptions: {peer * 1e3:.2f} ms; "
          f"remendo_plan / json.loads = {times['whole'] / peer:.2f}")
    try:
        import nolvex
        texts = [open(p, encoding="utf-8").read() for p in (old, new)]
        cfg = json.dumps(config)
        seconds, _ = best_of(lambda: nolvex.remendo_plan(texts[0], texts[1], root, cfg), budget=3.0, most=5)
        print(f"   through Python (installed wheel): {seconds * 1e3:.2f} ms; "
              f"ratio to json.loads = {seconds / peer:.2f}")
    except ImportError:
        pass


def generated_case(tmp, operations=200, sites=5000):
    def op(i, params):
        return {"parameters": [{"name": n, "in": "query", "schema": {"type": "string"}} for n in params],
                "responses": {"200": {"content": {"application/json": {"schema": {"type": "object", "properties": {
                    "id": {"type": "string"}, "amount": {"type": "integer"}}}}}}}}
    old = {"info": {"title": "Generated", "version": "1"},
           "paths": {f"/v1/res{i}": {"post": op(i, ["a", "b"])} for i in range(operations * 2)}}
    new = {"info": {"title": "Generated", "version": "2"},
           "paths": {f"/v1/res{i}": {"post": op(i, ["b"] if i < operations else ["a", "b"])}
                     for i in range(operations * 2)}}
    paths = []
    for name, doc in (("old.json", old), ("new.json", new)):
        paths.append(os.path.join(tmp, name))
        with open(paths[-1], "w") as f:
            json.dump(doc, f)
    repo = os.path.join(tmp, "repo")
    per_file = 100
    for k in range(sites // per_file):
        os.makedirs(os.path.join(repo, "src"), exist_ok=True)
        lines = []
        for j in range(per_file):
            i = (k * per_file + j) % (operations * 2)
            lines.append(f"  await client.res{i}.create({{ amount: 1 }});" if j % 2 == 0
                         else f'  fetch("https://api.example.com/v1/res{i}", opts);')
        with open(os.path.join(repo, "src", f"file{k}.ts"), "w") as f:
            f.write("\n".join(lines) + "\n")
    config = {"sdk_names": [], "api_base_urls": ["api.example.com"],
              "method_patterns": [f"res{i}.create" for i in range(operations * 2)]}
    return paths[0], paths[1], repo, config


def main():
    exe = build()
    with tempfile.TemporaryDirectory() as tmp:
        old, new = (os.path.join(DATA, "openapi", n) for n in (STRIPE_OLD, STRIPE_NEW))
        tree = os.path.join(DATA, "trees", STRIPE_TREE)
        if all(os.path.exists(p) for p in (old, new, tree)):
            with tarfile.open(tree) as tar:
                tar.extractall(os.path.join(tmp, "stripe"))
            report("Stripe v1 -> v127 over stripe-samples/accept-a-payment", exe, old, new,
                   os.path.join(tmp, "stripe"), STRIPE_CONFIG)
        else:
            print(f"== Stripe case skipped: the shared data set is not at {DATA}")
        g_old, g_new, g_repo, g_config = generated_case(tmp)
        report("generated: 200 changed operations x 5,000 call sites", exe, g_old, g_new, g_repo, g_config)
    print("== classification alone: operations x call sites")
    out = subprocess.run([exe, "--grid"], check=True, capture_output=True, text=True).stdout
    print(f"   {'operations':>10} {'call sites':>10} {'ms':>9} {'ns per pair':>12}")
    for line in out.splitlines():
        ops, sites, seconds, per_pair = line.split()
        print(f"   {ops:>10} {sites:>10} {float(seconds) * 1e3:9.2f} {float(per_pair):12.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
