#!/usr/bin/env bash
# Times the row scanner of an earlier commit against that of the working tree in
# one program, round by round on one pinned processor: both trees are compiled
# into it, each under a namespace of its own, and each round scans the same year
# files with both, in alternating order: the machine's drift hardly reaches a
# round's own ratio (docs/performance.md, the scanner A/B).
#
#   bench/scan_ab.sh OLD                     # the medium set's last two years, 40 rounds, CPU 0
#   bench/scan_ab.sh OLD --data build/bench-data/s2200-y10-k2000-seed1 --rounds 60 --cpu 5
#   bench/scan_ab.sh OLD --walk 2 --years 2025.PRN,2026.PRN
#
# OLD is a commit (HEAD for the last one). --walk: 0 as the tool chooses (the
# default), 1 by one line, 2 by two (chunk_scanner.h). The data set is one that
# compare.sh made (build/bench-data); --years defaults to its last two year files.
# Only the scans are timed, not the copy of each block before them. Both trees
# are built with the project's release flags, at most SCAN_AB_JOBS (8) jobs at a
# time; the earlier one is called through its entry point (chunk_scanner.h), or
# through RowScanner and ScanLoop where it has none.
set -euo pipefail

usage() { sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; }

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

# Both sides with the project's own release flags (bench/CMakeLists.txt,
# kestrum_scan_ab_side).
echo "== building $old and the working tree into one program"
cmake -S "$root" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUM_TESTS=OFF \
  -DKESTRUM_SCAN_AB_OLD="$work/old/src" > "$work/configure.log" ||
  { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" --target scan_ab --parallel "${SCAN_AB_JOBS:-8}" > "$work/build.log" ||
  { grep -v '^\[' "$work/build.log" >&2; echo "scan_ab.sh: the trees did not build" >&2; exit 1; }

echo "== $rounds rounds on CPU $cpu: ${data#"$root"/} ($years), walk $walk"
taskset -c "$cpu" "$work/build/bench/scan_ab" "$data" "$years" "$rounds" "$walk"
