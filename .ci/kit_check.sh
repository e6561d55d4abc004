#!/usr/bin/env bash
# The user's kit: lints the manual pages, builds the release programs and their
# packages, checks the .deb with lintian, installs them into a temporary prefix
# and unpacks the .deb into a temporary root, and checks that the unpacked
# programs give the build tree's report and chart on the sample data; renders
# the sample's chart and one of 25 generated years to PNG and checks that their
# plot areas hold drawn pixels.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "-- manual pages"
for page in man/*.1; do
  lint=$(mandoc -Tlint "$page" 2>&1) || { echo "$lint"; exit 1; }
  [[ -z $lint ]] || { echo "$lint"; exit 1; }
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [[ -z $warnings ]] || { echo "$page: $warnings"; exit 1; }
done

echo "-- release build and packages"
cmake --preset release > /dev/null
cmake --build --preset release > /dev/null
(cd build/release && cpack -B "$work/packages" > /dev/null)
deb=$(ls "$work"/packages/kestrum_*.deb)
ls "$work"/packages/kestrum-*-Linux.tar.gz > /dev/null
dpkg-deb -f "$deb" Package Version Maintainer Section Depends
# Debian's own checks of the package: no error and no warning.
lint=$(lintian --fail-on error,warning "$deb" 2>&1) || { echo "$lint"; exit 1; }

echo "-- install into a prefix"
cmake --install build/release --prefix "$work/prefix" > /dev/null
want="bin/kestrum bin/kestrum-chart share/doc/kestrum/README.md share/doc/kestrum/changelog.gz
share/doc/kestrum/copyright share/doc/kestrum/docs/sample-chart.png share/doc/kestrum/examples/INDEX.CSV
share/doc/kestrum/examples/make_sample.awk share/man/man1/kestrum-chart.1.gz share/man/man1/kestrum.1.gz"
got=$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort)
if [[ $got != "$(tr ' ' '\n' <<< "$want" | sort)" ]]; then
  echo "installed files differ:"; echo "$got"; exit 1
fi

echo "-- the unpacked .deb on the sample data"
dpkg -x "$deb" "$work/root"
sample=$work/sample
.ci/sample_years.sh "$work/root/usr/share/doc/kestrum/examples" "$sample"
(cd "$sample" && "$root/build/release/src/kestrum" > "$work/tree.out")
(cd "$sample" && "$work/root/usr/bin/kestrum" > "$work/deb.out")
cmp "$work/tree.out" "$work/deb.out"
[[ -s $work/deb.out ]]
(cd "$sample" && "$root/build/release/src/kestrum-chart" > "$work/tree.svg")
(cd "$sample" && "$work/root/usr/bin/kestrum-chart" > "$work/sample.svg")
cmp "$work/tree.svg" "$work/sample.svg"
for page in kestrum kestrum-chart; do
  shown=$(MANWIDTH=80 man -l "$work/root/usr/share/man/man1/$page.1.gz" 2>&1 > /dev/null)
  [[ -z $shown ]] || { echo "man -l $page: $shown"; exit 1; }
done

echo "-- a failed chart run writes nothing to standard output"
mkdir "$work/empty"
status=0
(cd "$work/empty" && "$work/root/usr/bin/kestrum-chart" > "$work/failed.svg" 2> "$work/failed.err") ||
  status=$?
[[ $status == 1 && ! -s $work/failed.svg ]]
[[ $(< "$work/failed.err") == "Error: cannot open file INDEX.CSV" ]]

echo "-- the charts rendered"
rsvg-convert "$work/sample.svg" -o "$work/sample.png"
python3 tests/chart_pixels.py "$work/sample.svg" "$work/sample.png"
cmake --build --preset release --target make_market > /dev/null
build/release/bench/make_market --out "$work/years25" --securities 200 --years 25 --constituents 40 \
  > /dev/null
(cd "$work/years25" && "$work/root/usr/bin/kestrum-chart" > "$work/years25.svg")
size=$(stat -c %s "$work/years25.svg")
echo "25 years: $(grep -c . < <(cd "$work/years25" && "$work/root/usr/bin/kestrum")) days, $size bytes of SVG"
(( size <= 300 * 1024 ))
rsvg-convert "$work/years25.svg" -o "$work/years25.png"
python3 tests/chart_pixels.py "$work/years25.svg" "$work/years25.png"
# Wide names and ten-digit labels: no ink outside the picture or over a share.
python3 tests/chart_pixels.py --places "$work/root/usr/bin/kestrum-chart"
