#!/usr/bin/env python3
"""Interval-censored lifetimes as CSV (lower,upper), from a fixed seed.

Usage: turnbull_make.py N OUT.csv

Each of N units has a Weibull(shape 1.5, scale 1000) lifetime and is inspected
on a schedule of its own (gaps uniform in (0, 2 * GAP)) up to 1500 days; a row
holds the last inspection before the failure and the first one after it
(lower empty: failed before the first inspection; upper empty: still working
at the last). Ends have one decimal; 1.4x10^4 units give about 5.1x10^3 innermost
intervals.
"""
import math
import random
import sys

GAP = 280.0


def main() -> None:
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 14_000
    out = sys.argv[2] if len(sys.argv) > 2 else "intervals.csv"
    rng = random.Random(20261215)
    horizon = 1500.0
    lines = ["lower,upper"]
    for _ in range(n):
        life = 1000.0 * (-math.log(1.0 - rng.random())) ** (1 / 1.5)
        lower, t = None, rng.uniform(0, 2 * GAP)
        while t < horizon and t < life:
            lower = t
            t += rng.uniform(0, 2 * GAP)
        upper = t if t < horizon else None
        lo = "" if lower is None else f"{lower:.1f}"
        up = "" if upper is None else f"{upper:.1f}"
        if lo != "" and lo == up:
            up = f"{upper + 0.1:.1f}"
        lines.append(f"{lo},{up}")
    with open(out, "w") as f:
        f.write("\n".join(lines))
        f.write("\n")


if __name__ == "__main__":
    main()
