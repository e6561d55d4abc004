#!/usr/bin/env bash
# Runs the tool on one case folder and compares its standard output, byte for byte,
# and its exit status with the expected ones.
#
#   run_golden.sh TOOL CASE-FOLDER [--chart] [RUNNER...]
#
# RUNNER, when given, is the command that runs the tool: the emulator of a cross
# build (qemu-aarch64 -L ..., cmake/wine_run.sh PREFIX).
#
# A case folder holds INDEX.CSV (or the files its `args` name), year files, and
#   expected.out     the expected standard output (CR LF line ends)
#   expected.status  the expected exit status, 0 when absent
#   args             one command-line argument per line, none when absent
#   nofill           when present, no year files are added
# With --chart the tool is kestrum-chart, held to the same
# case: the same exit status; after a complete run a well-formed SVG document and
# nothing on standard error; after a failure nothing on standard output and the
# expected message on standard error (with LF line ends; the usage lines are its
# own).
# The tool wants a year file for every year up to the current one, so empty year
# files are added after the case's latest one up to next year (next year too, so a
# run across midnight on 31 December still finds its files).
set -euo pipefail

tool=$(realpath "$1")
case_dir=$2
shift 2
chart=
if [[ ${1:-} == --chart ]]; then
  chart=1
  shift
fi
runner=("$@")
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

if [[ -n $chart ]]; then
  ok=1
  if [[ $status != "$want_status" ]]; then echo "exit status $status, expected $want_status"; ok=0; fi
  if [[ $status == 0 ]]; then
    python3 -c 'import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
sys.exit(0 if root.tag == "{http://www.w3.org/2000/svg}svg" else "no svg root")' actual.out ||
      { echo "standard output is no SVG document"; ok=0; }
    if [[ -s actual.err ]]; then echo "unexpected standard error:"; cat actual.err; ok=0; fi
  else
    if [[ -s actual.out ]]; then echo "a failed run wrote to standard output"; ok=0; fi
    if ! grep -q '^   Usage' expected.out && ! cmp -s <(tr -d '\r' < expected.out) actual.err; then
      echo "standard error differs from the expected message:"; cat actual.err; ok=0
    fi
    if [[ ! -s actual.err ]]; then echo "no message on standard error"; ok=0; fi
  fi
  (( ok ))
  exit
fi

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
