#!/usr/bin/env bash
# sample_years.sh EXAMPLES OUT: makes the sample index's folder OUT from a kit's
# examples folder EXAMPLES (INDEX.CSV and make_sample.awk): the index and a year
# file for every year from 2024 up to this one, as examples/run.sh does.
set -euo pipefail
mkdir -p "$2"
cp "$1/INDEX.CSV" "$2/"
for (( year = 2024; year <= $(date +%Y); year++ )); do
  awk -v year="$year" -f "$1/make_sample.awk" > "$2/$year.PRN"
done
