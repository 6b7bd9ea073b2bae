#!/usr/bin/env python3
"""Right-censored Weibull lifetimes as CSV (hours,status), from a fixed seed.

Lifetimes are Weibull(shape 1.7, scale 1000); each unit is also withdrawn at
a uniform time in (0, 2500), so about a third of the units are censored.
"""
import math
import random
import sys


def draw(rng: random.Random) -> str:
    """One unit as "hours,status": its failure, or its withdrawal first."""
    shape, scale, horizon = 1.7, 1000.0, 2500.0
    life = scale * (-math.log(1.0 - rng.random())) ** (1.0 / shape)
    withdrawn = horizon * rng.random()
    if life <= withdrawn:
        return f"{life:.4f},1"
    return f"{withdrawn:.4f},0"


def main() -> None:
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    out = sys.argv[2] if len(sys.argv) > 2 else "lifetimes.csv"
    rng = random.Random(20261215)
    lines = ["hours,status"]
    for _ in range(n):
        lines.append(draw(rng))
    with open(out, "w") as f:
        f.write("\n".join(lines))
        f.write("\n")


if __name__ == "__main__":
    main()
