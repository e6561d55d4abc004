#!/usr/bin/env bash
# Builds kestrum and runs it on the sample index in examples/small. The tool wants a
# year file for every year from the index's start up to the current one, so the
# year files are made here, by make_sample.awk, up to this year.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

cmake --preset release -S "$root" > /dev/null
cmake --build --preset release > /dev/null

data=$root/build/example-data
rm -rf "$data"
mkdir -p "$data"
cp "$root/examples/small/INDEX.CSV" "$data/"
for (( year = 2024; year <= $(date +%Y); year++ )); do
  awk -v year="$year" -f "$root/examples/make_sample.awk" > "$data/$year.PRN"
done

cd "$data"
exec "$root/build/release/src/kestrum"
