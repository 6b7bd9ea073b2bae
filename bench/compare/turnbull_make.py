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
import sys


def end(x: float) -> str:
    return f"{round(x * 40) / 40:.3f}"


def main() -> None:
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 14_000
    out = sys.argv[2] if len(sys.argv) > 2 else "intervals.csv"
    rng = random.Random(20261217)
    lines = ["lower,upper"]
    for _ in range(n):
        life = rng.weibullvariate(100.0, 1.5)
        gap = 4.0 + 16.0 * rng.random()
        first = gap * rng.random()
        if life < first:
            lines.append(f",{end(first)}")
            continue
        k = int((life - first) / gap)
        lower = first + k * gap
        upper = lower + gap
        if upper > 250.0:
            lines.append(f"{end(lower)},")
        else:
            lines.append(f"{end(lower)},{end(upper)}")
    with open(out, "w") as f:
        f.write("\n".join(lines))
        f.write("\n")


if __name__ == "__main__":
    main()
