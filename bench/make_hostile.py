#!/usr/bin/env python3
"""Writes data sets crafted against fixed hash functions, and their plain twins.

Each shape is an INDEX.CSV and the year files up to the current year, to be
timed beside its twin (same sizes, same rows, names or dates without a pattern
aimed at a hash) by bench/compare.sh --shape names-65535 and the like:

    names   COUNT constituents of 8 bytes whose words, times the multiplier
            0x9e3779b97f4a7c15, share their top 18 bits (one bucket of a table
            of up to 2^18 buckets under that fixed hash), each with a row on
            every one of DAYS days, and OTHERS more securities made the same
            way that are not in the index. Plain: N0000000, N0000001, ...
    dates   COUNT index days whose dates are all congruent modulo 20,753 (the
            bucket count of an unordered_map of 20,000 keys, whose hash of an
            integer is the integer), each with rows of four constituents.
            Plain: consecutive numbers. Dates need not be calendar dates.
    order   CONSTITUENTS of SECURITIES securities with a row on every weekday
            of YEARS years, written security by security in name order, the
            index's own rows among them, as a per-instrument export is.
            Plain: day by day, the index's row first.
    cr      constituent rows of 4 securities on the weekdays of a year, about
            MEGABYTES MB, ended by a CR alone (old Mac line ends): one long
            line, read in pieces.
            Plain: the same rows ended by LF.
    fill    one day's index and constituent row, then MEGABYTES MB of one byte
            repeated (BYTE, in hex: 78 for x, 00, 1a for Ctrl-Z, 2c for commas)
            and no LF: one long line. Plain: the same pieces, each a line of
            126 bytes and an LF.

    make_hostile.py --out DIR names --count 65535 --days 8 [--plain]
    make_hostile.py --out DIR names --count 5000 --days 203 --others 5000 [--plain]
    make_hostile.py --out DIR dates --count 20000 [--plain] [--fallback]
    make_hostile.py --out DIR order --securities 2200 --constituents 2000 --years 2 [--plain]
    make_hostile.py --out DIR cr --megabytes 200 [--plain]
    make_hostile.py --out DIR fill --byte 78 --megabytes 200 [--plain]

--fallback makes the year before the current one a link to /dev/null, a device
among the year files, so that the constituents are read in a second reading.
Python standard library only; the same arguments give the same bytes.
"""

import argparse
import datetime
import os
import sys

FIXED = 0x9E3779B97F4A7C15
MASK = (1 << 64) - 1
AIMED = 0x2A5  # the top 18 bits all crafted names share
UNFIT = {0x00, 0x0A, 0x0D, 0x2C, 0x1A}  # end a field, a line or the input


def crafted_names(count, skip=0):
    """8-byte names whose long-name hash under FIXED has the top 18 bits AIMED."""
    inverse = pow(FIXED, -1, 1 << 64)
    names = []
    r = 0
    while len(names) < count + skip:
        r += 1
        hashed = AIMED << 46 | (r * 0x5BD1E995) % (1 << 46)
        word = ((hashed * inverse) & MASK) ^ 8  # the hash starts from the length, 8
        name = word.to_bytes(8, "little")
        if not UNFIT.intersection(name):
            names.append(name)
    return names[skip:]


def plain_names(count, letter):
    return [b"%s%07d" % (letter, i) for i in range(count)]


def write_year(out, year, chunks):
    with open(os.path.join(out, "%04d.PRN" % year), "wb") as f:
        for chunk in chunks:
            f.write(chunk)


def names_shape(args, year):
    if args.plain:
        members, others = plain_names(args.count, b"N"), plain_names(args.others, b"O")
    else:
        both = crafted_names(args.count + args.others)
        members, others = both[: args.count], both[args.count :]
    with open(os.path.join(args.out, "INDEX.CSV"), "wb") as f:
        f.write(b"IDX,%d,%d0101\r\n" % (len(members), year))
        f.write(b"".join(name + b",1\r\n" for name in members))

    def days():
        for d in range(args.days):
            date = b"%d%04d" % (year, 101 + d)
            tail = b",D," + date + b",1,2,3,4,100\r\n"
            rows = [b"IDX,D," + date + b",1,1,1,1\r\n"]
            rows += [name + tail for name in members]
            rows += [name + tail for name in others]
            yield b"".join(rows)

    write_year(args.out, year, days())
    return year


def dates_shape(args, year):
    first = year - 1 if args.fallback else year
    start = first * 10000
    step = 1 if args.plain else 20753
    with open(os.path.join(args.out, "INDEX.CSV"), "wb") as f:
        f.write(b"IDX,4,%d\r\nA,1\r\nB,2\r\nC,3\r\nD,4\r\n" % start)

    def rows():
        for i in range(args.count):
            date = b"%d" % (start + i * step)
            yield b"IDX,D," + date + b",1,1,1,1\r\n" + b"".join(
                b"%c,D,%s,1,2,3,4,%d\r\n" % (name, date, (i * 7 + name) % 97 + 1)
                for name in b"ABCD"
            )

    write_year(args.out, year, rows())
    if args.fallback:
        link = os.path.join(args.out, "%04d.PRN" % first)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink("/dev/null", link)
    return first


def weekdays(year):
    day = datetime.date(year, 1, 1)
    while day.year == year:
        if day.weekday() < 5:
            yield int(day.strftime("%Y%m%d"))
        day += datetime.timedelta(days=1)


def order_shape(args, year):
    first = year - args.years + 1
    names = [b"S%04d" % i for i in range(args.securities)]
    members = names[: args.constituents]
    with open(os.path.join(args.out, "INDEX.CSV"), "wb") as f:
        f.write(b"IDX,%d,%d0101\r\n" % (len(members), first))
        f.write(b"".join(b"%s,%d\r\n" % (name, 1 + i % 9) for i, name in enumerate(members)))

    def row(name, i, date):
        price = 1000 + (i * 37 + date) % 9000
        return b"%s,D,%d,%d.%02d,%d.%02d,%d.%02d,%d.%02d,%d\r\n" % (
            name, date, price // 100, price % 100, (price + 40) // 100, (price + 40) % 100,
            (price - 30) // 100, (price - 30) % 100, (price + 5) // 100, (price + 5) % 100,
            1000 + (i * 7919 + date * 13) % 900000)

    def index_row(date):
        return b"IDX,D,%d,100.00,101.00,99.00,100.50,0\r\n" % date

    for y in range(first, year + 1):
        dates = list(weekdays(y))
        if args.plain:
            chunks = (index_row(d) + b"".join(row(n, i, d) for i, n in enumerate(names))
                      for d in dates)
        else:
            listed = sorted([(b"IDX", -1)] + [(n, i) for i, n in enumerate(names)])
            chunks = (b"".join(index_row(d) if i < 0 else row(n, i, d) for d in dates)
                      for n, i in listed)
        write_year(args.out, y, chunks)
    return first


def block_of(megabytes, unit):
    count = max(1, megabytes * 1000000 // len(unit))
    return unit * count


def cr_shape(args, year):
    with open(os.path.join(args.out, "INDEX.CSV"), "wb") as f:
        f.write(b"IDX,4,%d0101\r\nA,1\r\nB,2\r\nC,3\r\nD,4\r\n" % year)
    end = b"\n" if args.plain else b"\r"
    dates = list(weekdays(year))
    rows_per_day = max(1, args.megabytes * 1000000 // len(dates) // 24)

    def days():
        for d, date in enumerate(dates):
            rows = [b"IDX,D,%d,1,1,1,1%s" % (date, end)]
            rows += [b"%c,D,%d,1,2,3,4,%d%s" % (b"ABCD"[r % 4], date, 100 + (r * 7 + d) % 899, end)
                     for r in range(rows_per_day)]
            yield b"".join(rows)

    write_year(args.out, year, days())
    return year


def fill_shape(args, year):
    with open(os.path.join(args.out, "INDEX.CSV"), "wb") as f:
        f.write(b"IDX,1,%d0101\r\nA,1\r\n" % year)
    byte = bytes([args.byte])
    unit = byte * 126 + b"\n" if args.plain else byte * 127
    day = b"IDX,D,%d0102,1,1,1,1\r\nA,D,%d0102,1,2,3,4,100\r\n" % (year, year)
    write_year(args.out, year, [day, block_of(args.megabytes, unit)])
    return year


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="directory to write into")
    shapes = parser.add_subparsers(dest="shape", required=True)
    names = shapes.add_parser("names")
    names.add_argument("--count", type=int, required=True)
    names.add_argument("--days", type=int, required=True)
    names.add_argument("--others", type=int, default=0)
    names.add_argument("--plain", action="store_true")
    dates = shapes.add_parser("dates")
    dates.add_argument("--count", type=int, required=True)
    dates.add_argument("--plain", action="store_true")
    dates.add_argument("--fallback", action="store_true")
    order = shapes.add_parser("order")
    order.add_argument("--securities", type=int, required=True)
    order.add_argument("--constituents", type=int, required=True)
    order.add_argument("--years", type=int, required=True)
    order.add_argument("--plain", action="store_true")
    cr = shapes.add_parser("cr")
    cr.add_argument("--megabytes", type=int, required=True)
    cr.add_argument("--plain", action="store_true")
    fill = shapes.add_parser("fill")
    fill.add_argument("--byte", type=lambda text: int(text, 16), required=True)
    fill.add_argument("--megabytes", type=int, required=True)
    fill.add_argument("--plain", action="store_true")
    args = parser.parse_args(argv)
    if args.shape == "names" and not 1 <= args.count <= 65535:
        parser.error("--count must lie between 1 and 65535")
    if args.shape == "order" and not 1 <= args.constituents <= args.securities <= 10000:
        parser.error("--constituents and --securities must lie between 1 and 10000, in order")
    if args.shape == "fill" and args.byte in (0x0A, 0x0D):
        parser.error("--byte must not end a line")
    year = datetime.date.today().year
    os.makedirs(args.out, exist_ok=True)
    shape = {"names": names_shape, "dates": dates_shape, "order": order_shape,
             "cr": cr_shape, "fill": fill_shape}[args.shape]
    shape(args, year)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
