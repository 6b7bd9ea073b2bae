#!/usr/bin/env python3
"""Lognormal lifetimes under temperature stress in 10 lots as CSV
(temp,lot,hours,status), from a fixed seed.

log hours = -12 + 0.7 eV / (k (temp + 273.15)) + a lot effect + 0.6 z, at five
temperatures from 100 to 180 C; units still working at 50000 hours are
censored (status 0). Usage: make_stress_lifetimes.py N OUT.csv
"""
import math
import random

from generated import arg, censored, write_csv


def rows(n: int):
    rng = random.Random(20261218)
    temps = [100, 120, 140, 160, 180]
    lots = [0.3 * (k - 4.5) / 4.5 for k in range(10)]
    for i in range(n):
        temp = temps[i % 5]
        lot = rng.randrange(10)
        mu = -12.0 + 0.7 * 11604.518 / (temp + 273.15) + lots[lot]
        yield censored(f"{temp},L{lot + 1},", math.exp(mu + 0.6 * rng.gauss(0.0, 1.0)), 50000.0)


if __name__ == "__main__":
    write_csv(arg(2, "stress.csv"), "temp,lot,hours,status", rows(arg(1, 1_000_000)))
