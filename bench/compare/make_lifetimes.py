#!/usr/bin/env python3
"""Right-censored Weibull lifetimes as CSV (hours,status), from a fixed seed.

Lifetimes are Weibull(shape 1.7, scale 1000); each unit is also withdrawn at
a uniform time in (0, 2500), so about a third of the units are censored.
Usage: make_lifetimes.py N OUT.csv
"""
import math
import random

from generated import arg, censored, write_csv


def rows(n: int):
    rng = random.Random(20261215)
    shape, scale, horizon = 1.7, 1000.0, 2500.0
    for _ in range(n):
        life = scale * (-math.log(1.0 - rng.random())) ** (1.0 / shape)
        yield censored("", life, horizon * rng.random())


if __name__ == "__main__":
    write_csv(arg(2, "lifetimes.csv"), "hours,status", rows(arg(1, 1_000_000)))
