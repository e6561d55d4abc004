#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets from the end-to-end cases.

    fuzz/make_corpus.py      (re)writes fuzz/corpus/<target>/

The seeds are the files of tests/golden/*/ in the form each target reads (see the
head of each target's source), with a few variants of the read options and faults,
and a handful of files that hold the corners of the input rules. Run it again when
the end-to-end cases change; commit its output with it.
"""

import pathlib
import shutil

FUZZ = pathlib.Path(__file__).resolve().parent
GOLDEN = FUZZ.parent / "tests" / "golden"
SEPARATOR = b"|||\n"  # PIECE_SEPARATOR in fuzz_support.h
DATA_YEARS = ["1997.PRN", "1998.PRN", "1999.PRN"]

# Options of a run input (splitRunInput).
INDEX_PIPE, YEAR_PIPE, CONSOLE = 1, 2, 16
CHUNK_1, CHUNK_7, CHUNK_129 = 1 << 2, 2 << 2, 3 << 2
FAULTS = ["none", "explicit_argument", "stdout_closed", "stdout_full", "index_read_fails",
          "year_read_fails", "no_local_date", "year_file_missing"]

# Options of an input-fuzzer input.
PIPE, FAILS = 1, 16


def chunk_bits(k):
    """Reads of 1 to 2^k + 1 bytes."""
    return k << 1


def fail_at(eighths):
    return FAILS | eighths << 5


def golden_cases():
    return sorted(d for d in GOLDEN.iterdir() if d.is_dir())


def assemble(options, pieces):
    return bytes([options]) + SEPARATOR.join(pieces)


# Run inputs made here rather than taken from a case: files whose meaning hangs on
# a corner of the reading rules.
SMALL_INDEX = b"IDX,1,19970101\nAAA,2\n"
EDGE_RUNS = {
    # The final Ctrl-Z of a disk file after a comma: dropped, it leaves no column 8;
    # kept, it would make one that reads as 0.
    "final_ctrl_z_after_comma": [SMALL_INDEX,
                                 b"IDX,D,19970102,0,1,1,50,0\nAAA,D,19970102,1,2,3,4,\x1a"],
    # Lines longer than two read blocks of the one-reading passes, with rows in
    # their pieces.
    "long_lines": [SMALL_INDEX,
                   b"Z" * 127 + b"IDX,D,19970103,0,1,1,7,0," + b"W" * 230 + b"\r\n"
                   + b"AAA,D,19970103,1,2,3,4,9\n" + b"AAA," * 80 + b"D\n"
                   + b"Y" * 254 + b"AAA,D,19970103,1,2,3,4,3\r\n"],
}


def run_input(options, case):
    """A run input from a case folder: INDEX.CSV, then its data years."""
    pieces = [(case / "INDEX.CSV").read_bytes()]
    present = [(case / y).read_bytes() if (case / y).exists() else b"" for y in DATA_YEARS]
    while len(present) > 1 and not present[-1]:
        present.pop()
    if any(present):
        pieces += present
    return assemble(options, pieces)


EDGE_FILES = {
    "numbers": b"X,1.5\n,  -2.25,.5,+.5,5.,1E3,1e+3,1e,1e+,1ex,1.2.3,0x10,-0,-0.0,-.0,-x,-,.,"
               b"1e400,-1e-400,-2e-308,inf,Infinity,INFO,-NaN,N/A\n"
               b"12345678901234567890123,0.00000000000000000000012345678901234567890123,"
               b"9007199254740993,2.2250738585072011e-308,2.2250738585072014e-308,"
               b"1.7976931348623157e308,1.7976931348623159e308,0.1e-99999999999,7e22,"
               b"123456789e-22,00012.500e-0001\n",
    "counts": b"12\n,  +7,12.9,1e3,1 2,abc,- 5,+-1,-1,65535,65536,4294967295,4294967296,"
              b"99999999999999999999\n",
    "fields": b"ABC,12.5,7\nA,,B\n,,A,B\n A , 12 \n\n,,,\nAB\x00,12\n,,,",
    "pieces": b"a" * 126 + b"\n" + b"b" * 127 + b"\n" + b"c" * 126 + b"\r\n" + b"d" * 127
              + b"\r\n" + b"e" * 300 + b"\n" + b"f" * 127 + b"\r" + b"\r\n" + b"g" * 254,
    "carriage_returns": b"A,1\rB,2\rC,3\r" * 20 + b"\r\r\n\r",
    "ctrl_z": b"A,1\nB\x1a,2\r\nC,3\x1a\x1a",
    "ctrl_z_last": b"A,1\r\n\x1a",
}


def input_corpus():
    seeds = {}
    files = {}
    for case in golden_cases():
        for path in sorted(case.iterdir()):
            if path.name == "INDEX.CSV" or path.suffix == ".PRN":
                data = path.read_bytes()
                if data and data not in files.values():
                    files[f"{case.name}.{path.name}"] = data
    files.update(EDGE_FILES)
    for name, data in files.items():
        seeds[name] = bytes([0]) + data
    pieces = files["line_ends_and_pieces.1997.PRN"]
    seeds["line_ends_and_pieces.1997.PRN.pipe"] = bytes([PIPE]) + pieces
    seeds["line_ends_and_pieces.1997.PRN.reads_of_3"] = bytes([chunk_bits(1)]) + pieces
    seeds["line_ends_and_pieces.1997.PRN.reads_of_129"] = bytes([chunk_bits(7)]) + pieces
    seeds["line_ends_and_pieces.1997.PRN.fails"] = bytes([fail_at(4) | chunk_bits(4)]) + pieces
    seeds["ctrl_z.pipe"] = bytes([PIPE | chunk_bits(2)]) + files["ctrl_z"]
    seeds["ctrl_z.pipe_fails"] = bytes([PIPE | fail_at(6)]) + files["ctrl_z"]
    seeds["pieces.reads_of_5"] = bytes([chunk_bits(2)]) + files["pieces"]
    return seeds


def run_corpus():
    seeds = {}
    for case in golden_cases():
        if (case / "args").exists():
            continue  # the fuzz runs take no arguments
        seeds[case.name] = run_input(0, case)
    seeds["missing_year_file"] = run_input(FAULTS.index("year_file_missing") << 5,
                                           GOLDEN / "missing_year_file")
    basic = GOLDEN / "report_basic"
    for fault in range(1, len(FAULTS)):
        if FAULTS[fault] != "year_file_missing":
            seeds[f"report_basic.{FAULTS[fault]}"] = run_input(fault << 5, basic)
    seeds["report_basic.console"] = run_input(CONSOLE, basic)
    seeds["report_basic.pipes_reads_of_7"] = run_input(INDEX_PIPE | YEAR_PIPE | CHUNK_7, basic)
    seeds["line_ends_and_pieces.pipes_reads_of_1"] = run_input(
        INDEX_PIPE | YEAR_PIPE | CHUNK_1, GOLDEN / "line_ends_and_pieces")
    seeds["odd_values.reads_of_129"] = run_input(CHUNK_129, GOLDEN / "odd_values")
    for name, pieces in EDGE_RUNS.items():
        seeds[name] = assemble(0, pieces)
    return seeds


def differential_corpus():
    # The fault bits choose the scanning: bits 5-6 the threads less one, bit 7 a
    # folding that overflows, bit 3 blocks of 4 KiB with a share of held rows of
    # 256 times bits 0-1.
    seeds = {}
    for case in ["report_basic", "line_ends_and_pieces", "odd_values"]:
        seeds[case] = run_input(0, GOLDEN / case)
        seeds[f"{case}.threads_3"] = run_input(2 << 5 | CHUNK_7, GOLDEN / case)
        seeds[f"{case}.pipes_overflowing_folds"] = run_input(
            INDEX_PIPE | YEAR_PIPE | 1 << 5 | 128, GOLDEN / case)
    for name, pieces in EDGE_RUNS.items():
        seeds[name] = assemble(0, pieces)
        seeds[f"{name}.threads_2"] = assemble(1 << 5, pieces)
    # Rows whose dates alternate, so that none folds into another: each block's
    # outgrow its first room, and the share of 256 lets one grow at a time.
    alternating = (b"IDX,D,19970102,0,1,1,50,0\nIDX,D,19970103,0,1,1,50,0\n"
                   + b"AAA,D,19970102\nAAA,D,19970103\n" * 1200 + b"AAA,D,19970102,1,2,3,4,5\n")
    seeds["rows_outgrowing_their_room.threads_4"] = assemble(
        CHUNK_129 | INDEX_PIPE | 3 << 5, [SMALL_INDEX, alternating])
    return seeds


def write(target, seeds):
    directory = FUZZ / "corpus" / target
    shutil.rmtree(directory, ignore_errors=True)
    directory.mkdir(parents=True)
    for name, data in sorted(seeds.items()):
        (directory / name).write_bytes(data)


def main():
    write("input_fuzzer", input_corpus())
    write("run_fuzzer", run_corpus())
    write("differential_fuzzer", differential_corpus())


if __name__ == "__main__":
    main()
