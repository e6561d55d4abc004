#!/bin/sh
# wine_run.sh PREFIX PROGRAM ARG...: runs a Windows program under wine, in the
# wine prefix PREFIX, which is made on first use (wineboot, a few seconds, once;
# a lock keeps tests that start together from making it twice).
#
# The prefix's wine server ends some 20 ms after its last program, and a program
# that starts as it ends may be dropped before it runs: wine then exits with
# status 1 within a few milliseconds and prints nothing. Tests started one after
# another, or after a moment with no program running, met that now and then. No
# program of ours gets through wine's start in under 60 ms here, so a status 1
# in less than 40 ms is such a drop, and the program is started again (up to
# three times). It had read and written nothing.
#
# Once, a program met the server ending later in its start: wine printed "wine
# client error:...: write: Bad file descriptor" on standard error, lines of its
# own, and exited with status 1 after the program had written nothing. So
# wine's standard error is held until it exits, and a failed run whose standard
# error holds such a line is started again too. The programs themselves write
# to standard error only what wine lets through of its own.
#
# (Keeping the server alive instead does not serve: it holds on to the output
# of some of the programs it ran, so the tests that read it wait as long.)
set -e
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -e "$prefix/.made" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -e "$prefix/.made" ]; then
      wineboot --init > /dev/null 2>&1
      wineserver --wait
      touch "$prefix/.made"
    fi
  ) 9> "$prefix.lock"
fi
now_ms() { echo $(($(date +%s%N) / 1000000)); }
err=$(mktemp)
trap 'rm -f "$err"' EXIT
tries=1
while :; do
  start=$(now_ms)
  status=0
  wine "$@" 2> "$err" || status=$?
  if [ "$tries" -lt 3 ] && [ "$status" -ne 0 ] && grep -q '^wine client error' "$err"; then
    echo "wine_run.sh: wine lost its server as $1 started ($(head -n 1 "$err")); starting it again" \
      >> "$prefix.drops"
  elif [ "$status" -ne 1 ] || [ $(($(now_ms) - start)) -ge 40 ] || [ "$tries" -ge 3 ]; then
    cat "$err" >&2
    exit "$status"
  else
    echo "wine_run.sh: wine dropped $1 before it ran; starting it again" >> "$prefix.drops"
  fi
  tries=$((tries + 1))
done
