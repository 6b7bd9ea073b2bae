#!/usr/bin/env python3
"""Lognormal accelerated-life data as CSV (hours,status,temp,lot), fixed seed.

Log-lifetimes are normal with sigma 0.6 about an Arrhenius line in the
temperature (five test temperatures, 0.7 eV) plus one of ten lot effects;
units still running at 20000 hours are right-censored.
"""
import math
import random
import sys


def main() -> None:
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    out = sys.argv[2] if len(sys.argv) > 2 else "model_lifetimes.csv"
    rng = random.Random(20270114)
    temps = [150.0, 175.0, 200.0, 225.0, 250.0]
    lots = [0.05 * (k - 4.5) for k in range(10)]
    sigma, horizon = 0.6, 20000.0
    lines = ["hours,status,temp,lot"]
    for i in range(n):
        temp = temps[i % len(temps)]
        lot = rng.randrange(len(lots))
        mu = -9.0 + 0.7 * 11604.518 / (temp + 273.15) + lots[lot]
        life = math.exp(mu + sigma * rng.gauss(0.0, 1.0))
        if life <= horizon:
            lines.append(f"{life:.3f},1,{temp:g},L{lot}")
        else:
            lines.append(f"{horizon:g},0,{temp:g},L{lot}")
    with open(out, "w") as f:
        f.write("\n".join(lines))
        f.write("\n")


if __name__ == "__main__":
    main()
