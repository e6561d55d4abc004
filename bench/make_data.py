#!/usr/bin/env python3
"""Writes a synthetic, deterministic market data set for timing kestrum.

The set is an INDEX.CSV naming an index and some of the securities as its
constituents, and one year file per year up to the current year, each holding one
row of the index and one row per security for every trading day, in date order,
with CR LF line ends:

    IDX,D,20240102,1003.12,1003.12,1000.00,1003.12,0
    AAPX,D,20240102,182.10,184.33,181.02,183.95,5216001

Index rows carry the index value in columns 4, 5 and 7 and the previous value in
column 6, so that column 5 against column 6 is the day's change. The same
arguments and seed give the same bytes; only the current year, read when the
script runs, moves the range of years.

    make_data.py --out DIR --securities 3000 --years 10 --constituents 500
"""

import argparse
import datetime
import math
import multiprocessing
import os
import random
import string
import sys

INDEX_NAME = "IDX"
WRITE_BUFFER = 8 << 20  # bytes of file buffer: few, large writes


def easter_sunday(year):
    """Gregorian Easter Sunday (the anonymous computus)."""
    a, b, c = year % 19, year // 100, year % 100
    d, e = b // 4, b % 4
    f = (b + 8) // 25
    g = (b - f + 1) // 3
    h = (19 * a + b - d - g + 15) % 30
    i, k = c // 4, c % 4
    el = (32 + 2 * e + 2 * i - h - k) % 7
    m = (a + 11 * h + 22 * el) // 451
    month = (h + el - 7 * m + 114) // 31
    day = (h + el - 7 * m + 114) % 31 + 1
    return datetime.date(year, month, day)


def trading_days(year):
    """Weekdays of the year without the usual exchange holidays (about 252)."""
    easter = easter_sunday(year)
    closed = {
        datetime.date(year, 1, 1),
        easter - datetime.timedelta(days=2),
        easter + datetime.timedelta(days=1),
        datetime.date(year, 5, 1),
        datetime.date(year, 12, 24),
        datetime.date(year, 12, 25),
        datetime.date(year, 12, 26),
        datetime.date(year, 12, 31),
    }
    day = datetime.date(year, 1, 1)
    one = datetime.timedelta(days=1)
    days = []
    while day.year == year:
        if day.weekday() < 5 and day not in closed:
            days.append(day.strftime("%Y%m%d"))
        day += one
    return days


def make_tickers(rng, count):
    """Unique tickers of 1 to 5 capitals, mostly 3 and 4; digits once a length fills."""
    lengths = [1, 2, 3, 3, 3, 4, 4, 4, 4, 5]
    taken = {INDEX_NAME}
    tickers = []
    misses = 0
    while len(tickers) < count:
        length = rng.choice(lengths)
        name = "".join(rng.choice(string.ascii_uppercase) for _ in range(length))
        if name in taken:
            misses += 1
            if misses < 50:
                continue
            # The short names are used up: a share class digit makes it unique.
            name = name[:4] + str(rng.randrange(10))
            if name in taken:
                continue
        misses = 0
        taken.add(name)
        tickers.append(name)
    tickers.sort()
    return tickers


# Securities are generated in this many slices of the ticker list, each with its
# own random stream, so that worker processes can share the work while the bytes
# stay the same whatever the number of workers.
SLICES = 16


class Slice:
    """A run of securities in ticker order, with its random stream and prices."""

    def __init__(self, seed, number, names, rng):
        self.names = names
        # Prices from $2 to $800, volumes from 2,000 to 5 million a day.
        self.cents = [int(math.exp(rng.uniform(math.log(200), math.log(80000)))) for _ in names]
        self.volumes = [int(math.exp(rng.uniform(math.log(2000), math.log(5e6)))) for _ in names]
        self.sigmas = [rng.uniform(0.008, 0.035) for _ in names]
        self.weights = [0.0] * len(names)
        self.state = random.Random(seed * 1000003 + number + 1).getstate()


def generate_year(job):
    """Rows of one slice for every day of a year.

    Takes (slice, days, market moves); returns the slice advanced to the year's
    end, one block of CR LF rows per day, and per day the weighted sum of the
    members' closes in cents.
    """
    part, days, markets = job
    rng = random.Random()
    rng.setstate(part.state)
    getrandbits = rng.getrandbits
    names, cents, volumes, sigmas = part.names, part.cents, part.volumes, part.sigmas
    members = [i for i, w in enumerate(part.weights) if w]
    weights = part.weights
    count = len(names)
    blocks = []
    sums = []
    for date, market in zip(days, markets):
        tail = ",D," + date + ","
        rows = []
        append = rows.append
        for i in range(count):
            # One 64-bit draw gives every random figure of the row.
            bits = getrandbits(64)
            sigma = sigmas[i]
            was = cents[i]
            shut = int(was * (1.0 + market + sigma * (((bits & 0xFFFF) - 32767.5) / 18918.0)) + 0.5)
            if shut < 1:
                shut = 1
            open_ = int(was + (shut - was) * ((bits >> 16) & 0xFF) / 255.0)
            if open_ < 1:
                open_ = 1
            if open_ > shut:
                high = open_ + int(open_ * sigma * ((bits >> 24) & 0xFF) / 512.0)
                low = shut - int(shut * sigma * ((bits >> 32) & 0xFF) / 512.0)
            else:
                high = shut + int(shut * sigma * ((bits >> 24) & 0xFF) / 512.0)
                low = open_ - int(open_ * sigma * ((bits >> 32) & 0xFF) / 512.0)
            if low < 1:
                low = 1
            if bits >> 48:
                volume = (volumes[i] * (64 + ((bits >> 40) & 0xFF))) >> 7
            else:
                volume = 0  # a day without trades now and then
            cents[i] = shut
            append(
                "%s%s%d.%02d,%d.%02d,%d.%02d,%d.%02d,%d\r\n"
                % (
                    names[i],
                    tail,
                    open_ // 100,
                    open_ % 100,
                    high // 100,
                    high % 100,
                    low // 100,
                    low % 100,
                    shut // 100,
                    shut % 100,
                    volume,
                )
            )
        blocks.append("".join(rows))
        weighted = 0.0
        for i in members:
            weighted += weights[i] * cents[i]
        sums.append(weighted)
    part.state = rng.getstate()
    return part, blocks, sums


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="directory to write into")
    parser.add_argument("--securities", type=int, required=True)
    parser.add_argument("--years", type=int, required=True)
    parser.add_argument("--constituents", type=int, required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument(
        "--jobs", type=int, default=os.cpu_count() or 1, help="worker processes (same bytes)"
    )
    args = parser.parse_args(argv)
    if args.securities < 1 or args.years < 1:
        parser.error("--securities and --years must be at least 1")
    if args.securities > 200000:
        parser.error("--securities is limited to 200000 (tickers of at most 5 letters)")
    if not 1 <= args.constituents <= min(args.securities, 65535):
        parser.error("--constituents must lie between 1 and --securities (at most 65535)")

    rng = random.Random(args.seed)
    tickers = make_tickers(rng, args.securities)
    bounds = [len(tickers) * k // SLICES for k in range(SLICES + 1)]
    slices = [
        Slice(args.seed, k, tickers[bounds[k] : bounds[k + 1]], rng)
        for k in range(SLICES)
        if bounds[k] < bounds[k + 1]
    ]
    where = [(part, i) for part in slices for i in range(len(part.names))]
    members = sorted(rng.sample(range(len(tickers)), args.constituents))
    for m in members:
        part, i = where[m]
        part.weights[i] = round(rng.uniform(0.5, 20.0), rng.choice((1, 2, 3)))

    current_year = datetime.date.today().year
    first_year = current_year - args.years + 1
    os.makedirs(args.out, exist_ok=True)

    # INDEX.CSV lists the members in a shuffled order, not the tickers'.
    definition = [where[m] for m in members]
    rng.shuffle(definition)
    lines = ["%s,%d,%04d0102" % (INDEX_NAME, len(members), first_year)]
    lines += ["%s,%s" % (part.names[i], repr(part.weights[i])) for part, i in definition]
    with open(os.path.join(args.out, "INDEX.CSV"), "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")

    # The index is the weighted sum of its members' closes, scaled to start at 1000.
    divisor = sum(part.weights[i] * part.cents[i] for part, i in definition) / 100000.0
    previous = 1000.0

    pool = multiprocessing.Pool(min(args.jobs, len(slices))) if args.jobs > 1 else None
    try:
        for year in range(first_year, current_year + 1):
            days = trading_days(year)
            markets = [rng.gauss(0.0, 0.01) for _ in days]  # each day's common move
            jobs = [(part, days, markets) for part in slices]
            done = pool.map(generate_year, jobs) if pool else [generate_year(j) for j in jobs]
            slices = [part for part, _, _ in done]
            path = os.path.join(args.out, "%04d.PRN" % year)
            with open(path, "w", newline="", buffering=WRITE_BUFFER) as f:
                for d, date in enumerate(days):
                    weighted = 0.0
                    for _, _, sums in done:  # always in slice order: the same rounding
                        weighted += sums[d]
                    level = round(weighted / divisor / 100.0, 2)
                    f.write(
                        "%s,D,%s,%.2f,%.2f,%.2f,%.2f,0\r\n"
                        % (INDEX_NAME, date, level, level, previous, level)
                    )
                    previous = level
                    for _, blocks, _ in done:
                        f.write(blocks[d])
    finally:
        if pool:
            pool.close()
            pool.join()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
