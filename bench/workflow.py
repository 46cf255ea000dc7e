#!/usr/bin/env python3
"""workflow_execution_order and workflow_validate on generated workflows, side
by side in the same run with two Python peers over the same JSON text:
json.loads followed by the same ordering rule written with heapq (its result
must be equal), and json.loads followed by graphlib's TopologicalSorter
static_order (a topological order without the name rule). Prints the times and
the ratios peer / nolvex (above 1 means nolvex is faster).

    python3 bench/workflow.py
"""
import graphlib
import heapq
import json
import random

from timing import best_of

from nolvex import _core as m


def generated(steps, rng):
    names = [f"step-{i:07d}-{rng.randrange(10**6):06d}" for i in range(steps)]
    rng.shuffle(names)
    out = []
    for i, name in enumerate(names):
        deps = [names[rng.randrange(i)] for _ in range(min(i, rng.randint(0, 4)))]
        out.append({"name": name, "kind": "Test", "depends_on": deps, "timeout_s": 60})
    rng.shuffle(out)
    return json.dumps({"name": "w", "trigger": {"kind": "Manual"}, "steps": out})


def heapq_order(text):
    steps = json.loads(text)["steps"]
    waiting, dependents = {}, {}
    for s in steps:
        waiting.setdefault(s["name"], 0)
        for d in s.get("depends_on", []):
            dependents.setdefault(d, []).append(s["name"])
            waiting[s["name"]] += 1
    ready = [n for n, c in waiting.items() if c == 0]
    heapq.heapify(ready)
    order = []
    while ready:
        n = heapq.heappop(ready)
        order.append(n)
        for d in dependents.get(n, ()):
            waiting[d] -= 1
            if waiting[d] == 0:
                heapq.heappush(ready, d)
    return order


def graphlib_order(text):
    steps = json.loads(text)["steps"]
    return list(graphlib.TopologicalSorter({s["name"]: s.get("depends_on", []) for s in steps}).static_order())


def main():
    rng = random.Random(7)
    print(f"{'steps':>8} {'MB':>6} {'nolvex ms':>10} {'heapq ms':>9} {'ratio':>6} "
          f"{'graphlib ms':>12} {'ratio':>6} {'validate ms':>12}")
    for steps in (1_000, 10_000, 100_000):
        text = generated(steps, rng)
        t_ours, ours = best_of(lambda: m.workflow_execution_order(text))
        t_heap, theirs = best_of(lambda: heapq_order(text))
        assert ours == theirs
        t_graph, _ = best_of(lambda: graphlib_order(text))
        t_validate, messages = best_of(lambda: m.workflow_validate(text))
        assert messages == []
        print(f"{steps:>8} {len(text) / 1e6:>6.1f} {t_ours * 1e3:>10.2f} {t_heap * 1e3:>9.2f} "
              f"{t_heap / t_ours:>6.2f} {t_graph * 1e3:>12.2f} {t_graph / t_ours:>6.2f} "
              f"{t_validate * 1e3:>12.2f}")


if __name__ == "__main__":
    main()
