#!/usr/bin/env python3
"""Writes generated cases on which every platform's build must give the same bytes.

Each case is a folder with an INDEX.CSV of a few constituents and the year files
from 2000 to next year: 2000.PRN holds the index's days and the constituents'
rows, the rest are empty. The numbers are drawn, with a fixed seed, from a mix
of ordinary prices and the edges of the arithmetic: magnitudes near the ends of
the double and float ranges (where a * 100 overflows double but not a 64-bit
exponent), long decimal expansions, zeros of both signs, infinities and NaNs.

    make_cases.py OUT [--cases N] [--seed S]
"""

import argparse
import datetime
import os
import random

EDGES = [
    "0", "-0", "1", "-1", "100", "0.5", "1e308", "1.7976931348623157e308", "-1.7e308",
    "2.2250738585072014e-308", "4.9e-324", "1e-300", "3.4028235e38", "3.4028236e38",
    "1.17549435e-38", "1.4e-45", "inf", "-inf", "nan", "-nan", "16777217", "9007199254740993",
    "0.125", "2.675", "1e-5", "123456789012345678901234567890",
]


def number(rng):
    pick = rng.random()
    if pick < 0.25:
        return rng.choice(EDGES)
    if pick < 0.55:
        return "%.2f" % rng.uniform(-5, 5000)
    if pick < 0.75:
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 25)))
        point = rng.randint(0, len(digits))
        sign = rng.choice(["", "", "-"])
        return sign + digits[:point] + "." + digits[point:]
    mantissa = rng.uniform(1, 10)
    return "%.17ge%d" % (mantissa, rng.randint(-320, 310))


def weight(rng):
    pick = rng.random()
    if pick < 0.2:
        return rng.choice(["0", "1", "3", "1e-38", "1.4e-45", "3.4e38", "1e-7", "0.1", "-2", "nan"])
    if pick < 0.6:
        return "%.6g" % rng.uniform(0.001, 1000)
    return "%.9ge%d" % (rng.uniform(1, 10), rng.randint(-45, 38))


def write_case(folder, rng, next_year):
    os.makedirs(folder)
    names = ["C%d" % k for k in range(1, rng.randint(2, 6))]
    with open(os.path.join(folder, "INDEX.CSV"), "w", newline="") as f:
        f.write("IDX,%d,20000101\n" % len(names))
        for name in names:
            f.write("%s,%s\n" % (name, weight(rng)))
    rows = []
    day = datetime.date(2000, 1, 3)
    for _ in range(rng.randint(50, 150)):
        date = day.strftime("%Y%m%d")
        rows.append("IDX,D,%s,0,%s,%s,%s" % (date, number(rng), number(rng), number(rng)))
        for name in names:
            if rng.random() < 0.7:
                rows.append("%s,D,%s,1,2,3,4,%s" % (name, date, number(rng)))
        day += datetime.timedelta(days=1)
    with open(os.path.join(folder, "2000.PRN"), "w", newline="") as f:
        f.write("\r\n".join(rows) + "\r\n")
    for year in range(2001, next_year + 1):
        open(os.path.join(folder, "%04d.PRN" % year), "w").close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--cases", type=int, default=40)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    next_year = datetime.date.today().year + 1  # a run across midnight still finds its files
    for k in range(args.cases):
        write_case(os.path.join(args.out, "case%03d" % k), rng, next_year)


if __name__ == "__main__":
    main()
