#!/usr/bin/env python3
"""Right-censored Weibull lifetimes in BY groups as CSV (unit,hours,status),
from a fixed seed: GROUPS groups of ROWS rows each, in unit order.

Usage: by_groups_make.py GROUPS ROWS OUT.csv
The lifetimes are those of make_lifetimes.py.
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_lifetimes import draw  # noqa: E402


def main() -> None:
    groups = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    out = sys.argv[3] if len(sys.argv) > 3 else "by_groups.csv"
    rng = random.Random(20260037)
    with open(out, "w") as f:
        f.write("unit,hours,status\n")
        for unit in range(1, groups + 1):
            f.write("".join(f"{unit},{draw(rng)}\n" for _ in range(rows)))


if __name__ == "__main__":
    main()
