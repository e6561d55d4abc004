#!/usr/bin/env bash
# Runs the tool on one case folder and compares its standard output, byte for byte,
# and its exit status with the expected ones.
#
#   run_golden.sh TOOL CASE-FOLDER [RUNNER...]
#
# RUNNER, when given, is the command that runs the tool: the emulator of a cross
# build (qemu-aarch64 -L ..., cmake/wine_run.sh PREFIX).
#
# A case folder holds INDEX.CSV (or the files its `args` name), year files, and
#   expected.out     the expected standard output (CR LF line ends)
#   expected.status  the expected exit status, 0 when absent
#   args             one command-line argument per line, none when absent
#   nofill           when present, no year files are added
# The tool wants a year file for every year up to the current one, so empty year
# files are added after the case's latest one up to next year (next year too, so a
# run across midnight on 31 December still finds its files).
set -euo pipefail

tool=$(realpath "$1")
case_dir=$2
runner=("${@:3}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$case_dir"/. "$work"/
cd "$work"

if [[ ! -e nofill ]]; then
  latest=$(ls | sed -n 's/^\([0-9][0-9]*\)\.PRN$/\1/p' | sort -n | tail -1)
  if [[ -n $latest ]]; then
    next=$(( $(date +%Y) + 1 ))
    for (( year = 10#$latest + 1; year <= next; year++ )); do
      : > "$(printf '%04d.PRN' "$year")"
    done
  fi
fi

arguments=()
if [[ -e args ]]; then mapfile -t arguments < args; fi
want_status=0
if [[ -e expected.status ]]; then want_status=$(<expected.status); fi

status=0
"${runner[@]}" "$tool" "${arguments[@]}" > actual.out 2> actual.err < /dev/null || status=$?

ok=1
if ! cmp -s expected.out actual.out; then
  echo "standard output differs from $case_dir/expected.out:"
  diff <(od -c expected.out) <(od -c actual.out) | head -40 || true
  ok=0
fi
if [[ $status != "$want_status" ]]; then
  echo "exit status $status, expected $want_status"
  ok=0
fi
if [[ -s actual.err ]]; then
  echo "unexpected standard error:"; cat actual.err
  ok=0
fi
(( ok ))
