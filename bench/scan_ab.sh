#!/usr/bin/env bash
# Times the row scanner of an earlier commit against that of the working tree in
# one program, round by round on one pinned processor: both trees are compiled
# into it, each under a namespace of its own, and each round scans the same year
# files with both, in alternating order. Steadier than pairs of processes
# (scan_pairs.sh): the same tree on both sides gave 0.98 to 1.01 here.
#
#   bench/scan_ab.sh OLD                     # the medium set's last two years, 40 rounds, CPU 0
#   bench/scan_ab.sh OLD --data build/bench-data/s2200-y10-k2000-seed1 --rounds 60 --cpu 5
#   bench/scan_ab.sh OLD --walk 2 --years 2025.PRN,2026.PRN
#
# OLD is a commit (HEAD for the last one). --walk: 0 as the tool chooses (the
# default), 1 by one line, 2 by two (chunk_scanner.h). The data set is one that
# compare.sh made (build/bench-data); --years defaults to its last two year files.
# Only the scans are timed, not the copy of each block before them. Both trees
# must build with the release flags and keep the scanner's interface of this one.
set -euo pipefail

usage() { sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; }

(($# >= 1)) || { usage >&2; exit 2; }
[[ $1 == -h || $1 == --help ]] && { usage; exit 0; }
old=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
data=$root/build/bench-data/s3000-y10-k500-seed1 rounds=40 cpu=0 walk=0 years=
while (($#)); do
  case $1 in
    --data) data=$2 ;;
    --rounds) rounds=$2 ;;
    --cpu) cpu=$2 ;;
    --walk) walk=$2 ;;
    --years) years=$2 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "scan_ab.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
[[ -f $data/INDEX.CSV ]] ||
  { echo "scan_ab.sh: no INDEX.CSV in $data (bench/compare.sh makes the data sets)" >&2; exit 2; }
if [[ -z $years ]]; then
  files=("$data"/[0-9][0-9][0-9][0-9].PRN)
  ((${#files[@]} >= 2)) || { echo "scan_ab.sh: fewer than two year files in $data" >&2; exit 2; }
  years=${files[-2]##*/},${files[-1]##*/}
fi
command -v taskset > /dev/null || { echo "scan_ab.sh: needs taskset" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/scan-ab.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/old"
git -C "$root" archive "$old" src | tar -x -C "$work/old"

cxx=${CXX:-g++}
flags=(-O3 -DNDEBUG -ffp-contract=off -std=c++20)
warnings=(-Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)  # for this program's own files
# The library's sources of a tree, but for the programs' mains and the Windows
# layer.
build_side() {  # build_side SIDE SRC
  local side=$1 src=$2 out=$work/$1.objects pids=() pid
  mkdir -p "$out"
  for f in "$src"/*.cc; do
    case ${f##*/} in main.cc | chart_main.cc | platform_win32.cc) continue ;; esac
    "$cxx" "${flags[@]}" -I"$src" -Dkestrum=kestrum_"$side" -c "$f" -o "$out/$(basename "$f" .cc).o" &
    pids+=($!)
  done
  "$cxx" "${flags[@]}" "${warnings[@]}" -I"$src" -Dkestrum=kestrum_"$side" -DSCAN_AB_SIDE="$side" \
    -c "$root/bench/scan_ab_side.cc" -o "$out/scan_ab_side.o" &
  pids+=($!)
  for pid in "${pids[@]}"; do
    wait "$pid" || { echo "scan_ab.sh: the $side tree did not build" >&2; exit 1; }
  done
}
echo "== building $old and the working tree into one program"
build_side old "$work/old/src"
build_side new "$root/src"
"$cxx" "${flags[@]}" "${warnings[@]}" "$root/bench/scan_ab_main.cc" "$work"/old.objects/*.o \
  "$work"/new.objects/*.o -o "$work/scan_ab"

echo "== $rounds rounds on CPU $cpu: ${data#"$root"/} ($years), walk $walk"
taskset -c "$cpu" "$work/scan_ab" "$data" "$years" "$rounds" "$walk"
