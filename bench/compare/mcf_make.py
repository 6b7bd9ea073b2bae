#!/usr/bin/env python3
"""Recurrent repairs of SIZE units as CSV (unit,day,status), from a fixed seed.

Each unit is watched for a uniform time in (500, 1000) days and repaired at
the events of a Poisson process of rate 1/70 a day (about 11 rows a unit with
its withdrawal): status 1 is a repair, status 0 the end of the unit's record.
Usage: mcf_make.py SIZE OUT.csv
"""
import math
import random

from generated import arg, write_csv


def rows(units: int):
    rng = random.Random(20261216)
    for u in range(units):
        end = 500.0 + 500.0 * rng.random()
        t = -70.0 * math.log(1.0 - rng.random())
        while t < end:
            yield f"{u},{t:.4f},1"
            t += -70.0 * math.log(1.0 - rng.random())
        yield f"{u},{end:.4f},0"


if __name__ == "__main__":
    write_csv(arg(2, "repairs.csv"), "unit,day,status", rows(arg(1, 10_000)))
