"""Timing shared by the road benchmarks: the best of a few runs within a budget."""

import time


def best_of(fn, budget=1.0, most=20):
    times, start = [], time.perf_counter()
    while len(times) < most and (not times or time.perf_counter() - start < budget):
        t0 = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - t0)
    return min(times), result
