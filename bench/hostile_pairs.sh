#!/usr/bin/env bash
# Times kestrum on data sets crafted against fixed hash functions beside their
# plain twins (bench/make_hostile.py): the crafted / plain ratio of median wall
# times should stay near 1. Every pair runs in interleaved rounds from a warm page
# cache, and each report must come out the same in every round.
#
#   bench/hostile_pairs.sh                       # all shapes, all cores
#   bench/hostile_pairs.sh --cores 1             # pinned to CPU 0
#   bench/hostile_pairs.sh --kestrum OLD-BINARY  # another build, for before/after
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
rounds=5
cores=
candidate=
while (($#)); do
  case $1 in
    --rounds) rounds=$2 ;;
    --cores) cores=$2 ;;
    --kestrum) candidate=$2 ;;
    -h | --help)
      sed -n '2,10p' "$0"
      exit 0
      ;;
    *)
      echo "hostile_pairs.sh: unknown argument $1" >&2
      exit 2
      ;;
  esac
  shift 2
done

if [[ -z $candidate ]]; then
  (cd "$root" && cmake --preset release > /dev/null && cmake --build --preset release > /dev/null)
  candidate=$root/build/release/src/kestrum
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrum-hostile.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$candidate" "$work/kestrum"
pin=()
if [[ -n $cores ]]; then
  if ((cores == 1)); then pin=(taskset -c 0); else pin=(taskset -c "0-$((cores - 1))"); fi
fi

# name|arguments of make_hostile.py
shapes=(
  "names-65535|names --count 65535 --days 8"
  "names-5000|names --count 5000 --days 203 --others 5000"
  "dates-20000|dates --count 20000"
  "dates-20000-second-reading|dates --count 20000 --fallback"
)
data=$root/build/bench-data/hostile
stamp="year=$(date +%Y) generator=$(sha256sum "$root/bench/make_hostile.py" | cut -c1-16)"

# Sets micros to the wall time of kestrum run in directory $1, report in $2.
run_in() {
  local t0 t1
  t0=$(date +%s%N)
  (cd "$1" && "${pin[@]}" "$work/kestrum" > "$2")
  t1=$(date +%s%N)
  micros=$(((t1 - t0) / 1000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-28s %10s %10s %8s %8s\n' shape "crafted s" "plain s" MB "ratio"
for entry in "${shapes[@]}"; do
  name=${entry%%|*}
  read -r -a args <<< "${entry#*|}"
  for kind in crafted plain; do
    dir=$data/$name-$kind
    if [[ ! -f $dir/.parameters || $(< "$dir/.parameters") != "$stamp" ]]; then
      rm -rf "$dir"
      extra=()
      [[ $kind == plain ]] && extra=(--plain)
      python3 "$root/bench/make_hostile.py" --out "$dir" "${args[@]}" "${extra[@]}"
      echo "$stamp" > "$dir/.parameters"
    fi
    cat "$dir"/* > /dev/null 2>&1 || true
  done
  : > "$work/crafted.times"
  : > "$work/plain.times"
  for ((round = 1; round <= rounds; round++)); do
    for kind in crafted plain; do
      run_in "$data/$name-$kind" "$work/$kind.$round"
      echo "$micros" >> "$work/$kind.times"
      if ((round > 1)) && ! cmp -s "$work/$kind.1" "$work/$kind.$round"; then
        echo "hostile_pairs.sh: FAILED: the $kind report of $name differs between rounds" >&2
        exit 1
      fi
    done
  done
  crafted=$(median < "$work/crafted.times")
  plain=$(median < "$work/plain.times")
  megabytes=$(du -L -cb "$data/$name-crafted"/*.PRN 2> /dev/null | tail -1 | cut -f1)
  awk -v n="$name" -v c="$crafted" -v p="$plain" -v b="$megabytes" \
    'BEGIN { printf "%-28s %10.3f %10.3f %8.1f %8.2f\n", n, c / 1e6, p / 1e6, b / 1e6, c / p }'
done
