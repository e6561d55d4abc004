#!/bin/sh
# wine_run.sh PREFIX PROGRAM ARG...: runs a Windows program under wine, in the
# wine prefix PREFIX, which is made on first use (wineboot, a few seconds, once;
# a lock keeps tests that start together from making it twice).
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
exec wine "$@"
