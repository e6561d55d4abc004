#!/usr/bin/env bash
# Runs two builds of the tool on the generated cases of make_cases.py and fails
# when any case gives other bytes or another exit status.
#
#   compare.sh REFERENCE-TOOL OTHER-TOOL [RUNNER...]
#
# RUNNER, when given, is the command that runs OTHER-TOOL (qemu-aarch64 -L ...,
# cmake/wine_run.sh PREFIX), with absolute paths: each case runs in its own
# folder. The reference runs natively. KESTRUM_CASES (default 40) sets how many
# cases.
set -euo pipefail

reference=$(realpath "$1")
other=$(realpath "$2")
runner=("${@:3}")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/make_cases.py" "$work" --cases "${KESTRUM_CASES:-40}"
differ=0
total=0
for case_dir in "$work"/case*/; do
  total=$((total + 1))
  status_a=0
  status_b=0
  (cd "$case_dir" && "$reference" > ../a.out 2>&1 < /dev/null) || status_a=$?
  (cd "$case_dir" && "${runner[@]}" "$other" > ../b.out 2>&1 < /dev/null) || status_b=$?
  if [[ $status_a != "$status_b" ]] || ! cmp -s "$work/a.out" "$work/b.out"; then
    differ=$((differ + 1))
    if (( differ <= 3 )); then
      echo "$(basename "$case_dir"): status $status_a against $status_b; first differing lines of each:"
      diff "$work/a.out" "$work/b.out" | grep '^<' | head -3 || true
      diff "$work/a.out" "$work/b.out" | grep '^>' | head -3 || true
      grep -n . "$case_dir/INDEX.CSV" | head -6
    fi
  fi
done
echo "$((total - differ)) of $total generated cases agree"
(( differ == 0 ))
