#!/usr/bin/env python3
"""Interval-censored lifetimes of SIZE inspected units as CSV (lower,upper).

Each unit fails at a Weibull(1.5, 100) time and is inspected every g days
(g uniform in (4, 20), the first inspection uniform in (0, g)) up to day 250:
a failure is known to lie between two inspections; one before the first
inspection is left-censored (lower empty), a unit still working at its last
inspection right-censored (upper empty). Ends lie on a grid of 1/40 day, so
some rows repeat; 14000 rows have about 5200 innermost intervals. Fixed seed.
Usage: turnbull_make.py SIZE OUT.csv
"""
import random

from generated import arg, write_csv


def end(x: float) -> str:
    return f"{round(x * 40) / 40:.3f}"


def rows(n: int):
    rng = random.Random(20261217)
    for _ in range(n):
        life = rng.weibullvariate(100.0, 1.5)
        gap = 4.0 + 16.0 * rng.random()
        first = gap * rng.random()
        if life < first:
            yield f",{end(first)}"
            continue
        lower = first + int((life - first) / gap) * gap
        if lower + gap > 250.0:
            yield f"{end(lower)},"
        else:
            yield f"{end(lower)},{end(lower + gap)}"


if __name__ == "__main__":
    write_csv(arg(2, "intervals.csv"), "lower,upper", rows(arg(1, 14_000)))
