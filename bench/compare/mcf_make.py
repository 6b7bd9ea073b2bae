#!/usr/bin/env python3
"""Recurrent-event data of N units as CSV (unit,time,value), from a fixed seed.

Usage: mcf_make.py N OUT.csv

Each unit is watched up to an end time uniform in (500, 1000) and has repairs
at the times of a Poisson process of rate 1/75 a day (about 10 a unit), so
10^4 units give about 1.1x10^5 rows. A repair is a row with value 1, the end
of observation a row with value 0. Times have four decimals.
"""
import random
import sys


def main() -> None:
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
    out = sys.argv[2] if len(sys.argv) > 2 else "repairs.csv"
    rng = random.Random(20261215)
    rate = 1 / 75
    lines = ["unit,time,value"]
    for u in range(n):
        end = 500.0 + 500.0 * rng.random()
        end_text = f"{end:.4f}"
        last = ""
        t = rng.expovariate(rate)
        while t < end:
            # A unit's rows keep distinct times, so that the counting-process
            # form of the same data has no empty intervals.
            text = f"{t:.4f}"
            if text != last and text != end_text:
                lines.append(f"u{u},{text},1")
                last = text
            t += rng.expovariate(rate)
        lines.append(f"u{u},{end_text},0")
    with open(out, "w") as f:
        f.write("\n".join(lines))
        f.write("\n")


if __name__ == "__main__":
    main()
