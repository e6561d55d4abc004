#!/usr/bin/env bash
# Times two builds of a Google Benchmark program in pairs, one run of each after
# the other on one pinned processor, and prints for every benchmark the median of
# the pairs' own new / old ratios with their range: so that a change of a few
# per cent to the row scanner shows through a machine whose speed drifts.
#
#   bench/scan_pairs.sh NEW OLD                        # BM_ScanMarket, 15 pairs, CPU 0
#   bench/scan_pairs.sh NEW OLD --pairs 21 --cpu 3 --filter 'BM_Scan<NativeKernel>'
#
# NEW and OLD are two scan_bench binaries (or any two builds of one Google
# Benchmark program), for instance build/bench/bench/scan_bench and a copy made
# before the change.
set -euo pipefail

usage() { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; }

(($# >= 2)) || { usage >&2; exit 2; }
new=$1 old=$2
shift 2
pairs=15 cpu=0 filter=BM_ScanMarket
while (($#)); do
  case $1 in
    --pairs) pairs=$2 ;;
    --cpu) cpu=$2 ;;
    --filter) filter=$2 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "scan_pairs.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
for b in "$new" "$old"; do [[ -x $b ]] || { echo "scan_pairs.sh: $b is not a program" >&2; exit 2; }; done
command -v taskset > /dev/null || { echo "scan_pairs.sh: needs taskset" >&2; exit 2; }

out=$(mktemp "${TMPDIR:-/tmp}/scan-pairs.XXXXXX")
trap 'rm -f "$out"' EXIT
run() {  # run WHICH BINARY: one line per benchmark, "WHICH NAME REAL_TIME"
  taskset -c "$cpu" "$2" --benchmark_filter="$filter" --benchmark_format=csv 2> /dev/null |
    awk -F, -v which="$1" 'NR > 1 && $1 !~ /_(mean|median|stddev|cv)"?$/ { print which, $1, $3 }'
}
for ((i = 0; i < pairs; i++)); do
  run new "$new" >> "$out"
  run old "$old" >> "$out"
done

python3 - "$out" << 'EOF'
import collections, statistics, sys
times = collections.defaultdict(lambda: {"new": [], "old": []})
for line in open(sys.argv[1]):
    which, name, t = line.split()
    times[name.strip('"')][which].append(float(t))
if not times:
    sys.exit("scan_pairs.sh: no benchmark matched")
print(f"{'benchmark':40} {'new / old':>10} {'range':>17} {'new':>12} {'old':>12}")
for name, t in times.items():
    ratios = [a / b for a, b in zip(t["new"], t["old"])]
    print(f"{name:40} {statistics.median(ratios):10.3f} {min(ratios):8.3f}..{max(ratios):<8.3f}"
          f" {statistics.median(t['new']):12.4g} {statistics.median(t['old']):12.4g}")
print(f"({len(ratios)} pairs; times are the programs' own real_time, in their own unit)")
EOF
