#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer) and fuzzes for a bounded time.
#
#   fuzz/run.sh [TARGET|all] [SECONDS] [LIBFUZZER-FLAGS...]
#
# TARGET is input_fuzzer, run_fuzzer, differential_fuzzer or chart_fuzzer; all (the default) runs
# every target at the same time. Each target starts from a copy of its seed corpus
# and its regression cases in a fresh temporary directory, with the dictionary
# fuzz/kestrum.dict; SECONDS (default 60) bounds each target. Extra flags go to
# libFuzzer as they are, e.g. -fork=4 for four processes per target, or further
# corpus directories to start from; new inputs go to the copy.
#
# Exits non-zero when a target finds a crash, a leak, a timeout or a failed
# property: the inputs are then in the temporary directory's <target>/artifacts/,
# which the script names and keeps; add them to fuzz/regressions/<target>/. After a
# clean pass the directory is removed, unless KESTRUM_FUZZ_KEEP=1.
# KESTRUM_FUZZ_BUILD_DIR builds elsewhere than build/fuzz, so that long runs keep
# their binaries while the tree is rebuilt.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
root=$PWD

all_targets=(input_fuzzer run_fuzzer differential_fuzzer chart_fuzzer)
target=${1:-all}
seconds=${2:-60}
shift $(( $# < 2 ? $# : 2 ))
extra=("$@")

if [[ $target == all ]]; then
  targets=("${all_targets[@]}")
elif [[ " ${all_targets[*]} " == *" $target "* ]]; then
  targets=("$target")
else
  echo "usage: fuzz/run.sh [${all_targets[*]// /|}|all] [SECONDS] [LIBFUZZER-FLAGS...]" >&2
  exit 2
fi
if ! [[ $seconds =~ ^[0-9]+$ ]] || (( seconds == 0 )); then
  echo "fuzz/run.sh: SECONDS must be a positive whole number, not '$seconds'" >&2
  exit 2
fi

build=${KESTRUM_FUZZ_BUILD_DIR:-$root/build/fuzz}
# The targets run from their own directories: a relative build directory is the
# caller's.
[[ $build == /* ]] || build=$caller/$build
if [[ -n ${KESTRUM_FUZZ_BUILD_DIR:-} ]]; then
  cmake --preset fuzz -B "$build" > /dev/null
  cmake --build "$build"
else
  cmake --preset fuzz > /dev/null
  cmake --build --preset fuzz
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrum-fuzz.XXXXXX")
echo "== fuzzing ${targets[*]} for ${seconds}s each in $work"

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  cp "$root/fuzz/corpus/$t"/* "$work/$t/corpus/"
  if [[ -d $root/fuzz/regressions/$t ]]; then cp "$root/fuzz/regressions/$t"/* "$work/$t/corpus/"; fi
  # libFuzzer writes the logs of -fork and -jobs into its working directory.
  (
    cd "$work/$t"
    exec "$build/fuzz/$t" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      -dict="$root/fuzz/kestrum.dict" -artifact_prefix="$work/$t/artifacts/" \
      corpus "${extra[@]}" > log 2>&1
  ) &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  found=$(find "$work/$t/artifacts" -type f | wc -l)
  # The final stats of a single process, or else the last progress line of -fork.
  runs=$(awk '/stat::number_of_executed_units:/ { n += $NF; stats = 1 }
              /^#[0-9]+/ { last = substr($1, 2) + 0 }
              END { print stats ? n : (last ? last : "?") }' "$work/$t/log")
  if (( status != 0 || found != 0 )); then
    failed=1
    echo "-- $t: FAILED (status $status, $found inputs in $work/$t/artifacts/)"
    grep -E 'property failed|ERROR: |SUMMARY: |^(crash|leak|timeout|oom)-|Test unit written' \
      "$work/$t"/log* | head -20 || true
  else
    echo "-- $t: no findings ($runs runs, corpus of $(ls "$work/$t/corpus" | wc -l) inputs)"
  fi
done

if (( failed )); then
  echo "== findings kept in $work"
  exit 1
fi
if [[ ${KESTRUM_FUZZ_KEEP:-0} == 1 ]]; then
  echo "== corpus and logs kept in $work"
else
  rm -rf "$work"
fi
