#!/usr/bin/env python3
"""GROUPS BY groups of ROWS right-censored Weibull lifetimes each as CSV
(batch,hours,status), sorted by batch, from a fixed seed: every batch has its
own Weibull scale, shape 2, and about a quarter of its units censored.
Usage: make_by_groups.py GROUPS ROWS OUT.csv
"""
import random

from generated import arg, censored, write_csv


def rows(groups: int, per_group: int):
    rng = random.Random(20261219)
    for g in range(groups):
        scale = 500.0 + 1000.0 * rng.random()
        for _ in range(per_group):
            life = rng.weibullvariate(scale, 2.0)
            yield censored(f"{g + 1},", life, 2.0 * scale * rng.random())


if __name__ == "__main__":
    write_csv(arg(3, "batches.csv"), "batch,hours,status", rows(arg(1, 10_000), arg(2, 20)))
