#!/usr/bin/env python3
"""Writes the synthetic market data set for timing kestrum, with bench/make_market.cc.

The one generator of the market is bench/synthetic_market.cc, which the benchmarks
call in memory; this script builds its program in the release tree and hands it
the arguments, for the callers that knew the script:

    make_data.py --out DIR --securities 3000 --years 10 --constituents 500 [--seed 1]

--jobs N is taken and dropped: the program is one process.
"""

import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main(argv):
    args = []
    i = 0
    while i < len(argv):
        if argv[i] == "--jobs":
            i += 2
            continue
        args.append(argv[i])
        i += 1
    build = ["--build", "--preset", "release", "--target", "make_market"]
    for step in (["--preset", "release"], build):
        subprocess.run(["cmake"] + step, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    program = os.path.join(ROOT, "build", "release", "bench", "make_market")
    os.execv(program, [program] + args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
