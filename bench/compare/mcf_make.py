#!/usr/bin/env python3
"""Recurrent repairs of SIZE units as CSV (unit,day,status), from a fixed seed.

Each unit is watched for a uniform time in (500, 1000) days and repaired at
the events of a Poisson process of rate 1/70 a day (about 11 rows a unit with
its withdrawal): status 1 is a repair, status 0 the end of the unit's record.
Usage: mcf_make.py SIZE OUT.csv
"""
import math
import random
import sys


def main() -> None:
    units = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
    out = sys.argv[2] if len(sys.argv) > 2 else "repairs.csv"
    rng = random.Random(20261216)
    lines = ["unit,day,status"]
    for u in range(units):
        end = 500.0 + 500.0 * rng.random()
        t = -70.0 * math.log(1.0 - rng.random())
        while t < end:
            lines.append(f"{u},{t:.4f},1")
            t += -70.0 * math.log(1.0 - rng.random())
        lines.append(f"{u},{end:.4f},0")
    with open(out, "w") as f:
        f.write("\n".join(lines))
        f.write("\n")


if __name__ == "__main__":
    main()
