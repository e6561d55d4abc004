#!/bin/sh
# wine_run.sh PREFIX PROGRAM ARG...: runs a Windows program under wine, in the
# wine prefix PREFIX, which is made on first use (wineboot, a few seconds, once;
# a lock keeps tests that start together from making it twice).
#
# One wine server serves a whole run of programs. Wine starts a server for a
# program when none runs and ends it a moment after the last program; a program
# that starts as the server ends may be dropped before it runs (wine exits with
# status 1 having printed nothing, or prints "wine client error:..." of its own).
# So the server is started here first, to stay for a minute after its last
# program, and its helper processes (winedevice and the like, which outlive the
# program that started them and hold on to whatever it had open) are started at
# once by a program with no output of a test to inherit.
#
# The program's standard output and standard error are held in files until it
# has exited, and only then passed on, so that a run that is judged a drop has
# sent nothing anywhere. A drop is a failed run that wrote no byte to standard
# output and nothing but wine's own lines to standard error; it is started
# again, up to three times in all. Nothing here depends on how long a run took.
#
# A case that tests what the program does with its standard output itself (a
# full device, a closed descriptor, a pipe whose reader leaves) sets
# WINE_RUN_PASS_STDOUT=1: standard output is then the program's own, and the
# program is never started again, since its output may already have gone out.
set -e
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -e "$prefix/.made" ]; then
    wineboot --init > /dev/null 2>&1 9>&-
    wineserver --wait 9>&-
    touch "$prefix/.made"
  fi
  # Status 0: a server was started; 2: one runs already. The server and the
  # processes it starts must not keep the lock's descriptor.
  if wineserver -p60 < /dev/null > /dev/null 2>&1 9>&-; then
    wine cmd /c exit < /dev/null > /dev/null 2>&1 9>&- || true
  fi
) 9> "$prefix.lock"

held=$(mktemp -d)
trap 'rm -rf "$held"' EXIT
if [ -n "${WINE_RUN_PASS_STDOUT:-}" ]; then
  status=0
  wine "$@" 2> "$held/err" || status=$?
  cat "$held/err" >&2
  exit "$status"
fi
tries=1
while :; do
  status=0
  wine "$@" > "$held/out" 2> "$held/err" || status=$?
  if [ "$status" -eq 0 ] || [ -s "$held/out" ] || grep -qv '^wine' "$held/err" ||
    [ "$tries" -ge 3 ]; then
    cat "$held/out" || true
    cat "$held/err" >&2 || true
    exit "$status"
  fi
  echo "wine_run.sh: $1 ended with status $status and no output of its own" \
    "($(head -n 1 "$held/err")); starting it again" >> "$prefix.drops"
  tries=$((tries + 1))
done
