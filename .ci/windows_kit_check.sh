#!/usr/bin/env bash
# The Windows user's kit: packs the windows build (build/windows) into its .zip,
# checks the files in it, unpacks it, and checks that the unpacked kestrum.exe
# and kestrum-chart.exe, run under wine, give the native build's report and
# chart (build/ci) on the sample data, and the message of a failed run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run=("$root/cmake/wine_run.sh" "$root/build/windows/wineprefix")

echo "-- the .zip"
(cd build/windows && cpack -B "$work/packages" > /dev/null)
zip=$(ls "$work"/packages/kestrum-*-win64.zip)
top=$(basename "$zip" .zip)
want="bin/kestrum-chart.exe bin/kestrum.exe share/doc/kestrum/README.md share/doc/kestrum/changelog
share/doc/kestrum/copyright share/doc/kestrum/docs/sample-chart.png share/doc/kestrum/examples/INDEX.CSV
share/doc/kestrum/examples/make_sample.awk share/man/man1/kestrum-chart.1 share/man/man1/kestrum.1"
got=$(cmake -E tar tf "$zip" | grep -v '/$' | sed "s|^$top/||" | sort)
if [[ $got != "$(tr ' ' '\n' <<< "$want" | sort)" ]]; then
  echo "files in $(basename "$zip") differ:"; echo "$got"; exit 1
fi
echo "$(basename "$zip"): $(wc -l <<< "$got") files"

echo "-- the unpacked programs under wine on the sample data"
(cd "$work" && cmake -E tar xf "$zip")
unpacked=$work/$top
sample=$work/sample
.ci/sample_years.sh "$unpacked/share/doc/kestrum/examples" "$sample"
(cd "$sample" && "$root/build/ci/src/kestrum" > "$work/native.out")
(cd "$sample" && "${run[@]}" "$unpacked/bin/kestrum.exe" > "$work/zip.out")
cmp "$work/native.out" "$work/zip.out"
[[ -s $work/zip.out ]]
(cd "$sample" && "$root/build/ci/src/kestrum-chart" > "$work/native.svg")
(cd "$sample" && "${run[@]}" "$unpacked/bin/kestrum-chart.exe" > "$work/zip.svg")
cmp "$work/native.svg" "$work/zip.svg"

echo "-- a failed run: the message, status 1"
mkdir "$work/empty"
status=0
(cd "$work/empty" && "${run[@]}" "$unpacked/bin/kestrum.exe" > "$work/failed.out") || status=$?
[[ $status == 1 && $(< "$work/failed.out") == $'Error: cannot open file INDEX.CSV\r' ]]
