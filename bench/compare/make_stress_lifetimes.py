#!/usr/bin/env python3
"""Lognormal lifetimes under temperature stress in 10 lots as CSV
(temp,lot,hours,status), from a fixed seed.

log hours = -12 + 0.7 eV / (k (temp + 273.15)) + a lot effect + 0.6 z, at five
temperatures from 100 to 180 C; units still working at 50000 hours are
censored (status 0). Usage: make_stress_lifetimes.py N OUT.csv
"""
import math
import random
import sys


def main() -> None:
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    out = sys.argv[2] if len(sys.argv) > 2 else "stress.csv"
    rng = random.Random(20261218)
    temps = [100, 120, 140, 160, 180]
    lots = [0.3 * (k - 4.5) / 4.5 for k in range(10)]
    lines = ["temp,lot,hours,status"]
    for i in range(n):
        temp = temps[i % 5]
        lot = rng.randrange(10)
        mu = -12.0 + 0.7 * 11604.518 / (temp + 273.15) + lots[lot]
        life = math.exp(mu + 0.6 * rng.gauss(0.0, 1.0))
        if life < 50000.0:
            lines.append(f"{temp},L{lot + 1},{life:.3f},1")
        else:
            lines.append(f"{temp},L{lot + 1},50000,0")
    with open(out, "w") as f:
        f.write("\n".join(lines))
        f.write("\n")


if __name__ == "__main__":
    main()
