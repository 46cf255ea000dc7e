"""Timing shared by the road benchmarks: the best of a few runs within a budget."""

import time


def best_of(fn, budget=1.0, most=20):
    wall, _, result = best_wall_and_cpu(fn, budget, most)
    return wall, result


def best_wall_and_cpu(fn, budget=1.0, most=20):
    """The best wall-clock time and the best CPU time of the process (every thread
    counted) over the same runs, and the last result."""
    walls, cpus, start = [], [], time.perf_counter()
    while len(walls) < most and (not walls or time.perf_counter() - start < budget):
        t0, c0 = time.perf_counter(), time.process_time()
        result = fn()
        cpus.append(time.process_time() - c0)
        walls.append(time.perf_counter() - t0)
    return min(walls), min(cpus), result


def best_round_average(fn, rounds=5, seconds=0.2):
    """The best over `rounds` rounds of the mean time of one call, each round calling
    `fn` until `seconds` have passed, and the last result: how bench/json_bench.cpp
    times the parse, so two sides timed this way are timed alike."""
    best, result = float("inf"), None
    for _ in range(rounds):
        calls, start = 0, time.perf_counter()
        while True:
            result = fn()
            calls += 1
            elapsed = time.perf_counter() - start
            if elapsed >= seconds:
                break
        best = min(best, elapsed / calls)
    return best, result
