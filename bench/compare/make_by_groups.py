#!/usr/bin/env python3
"""GROUPS BY groups of ROWS right-censored Weibull lifetimes each as CSV
(batch,hours,status), sorted by batch, from a fixed seed: every batch has its
own Weibull scale, shape 2, and about a quarter of its units censored.
Usage: make_by_groups.py GROUPS ROWS OUT.csv
"""
import random
import sys


def main() -> None:
    groups = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    out = sys.argv[3] if len(sys.argv) > 3 else "batches.csv"
    rng = random.Random(20261219)
    lines = ["batch,hours,status"]
    for g in range(groups):
        scale = 500.0 + 1000.0 * rng.random()
        for _ in range(rows):
            life = rng.weibullvariate(scale, 2.0)
            withdrawn = 2.0 * scale * rng.random()
            if life <= withdrawn:
                lines.append(f"{g + 1},{life:.3f},1")
            else:
                lines.append(f"{g + 1},{withdrawn:.3f},0")
    with open(out, "w") as f:
        f.write("\n".join(lines))
        f.write("\n")


if __name__ == "__main__":
    main()
