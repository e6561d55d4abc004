#!/usr/bin/env bash
# Fault cases on the built tool: year files of odd kinds, read errors, failing
# standard output, very long lines, binary data, large tables and odd arguments.
#
#   fault_cases.sh TOOL CASE [RUNNER...]
#
# RUNNER, when given, is the command that runs the tool: the emulator of a cross
# build (qemu-aarch64 -L ..., cmake/wine_run.sh PREFIX). KESTRUM_SYSTEM names the
# system the tool is built for (CMake's CMAKE_SYSTEM_NAME: Linux, Windows, Darwin).
# The cases on what the tool does with its standard output itself set
# WINE_RUN_PASS_STDOUT=1, so that wine_run.sh hands the tool that stream instead
# of holding its output in a file.
#
# Each case is a function case_NAME below, and CMake registers one test per
# function (fault.NAME). A case whose outcome depends on what runs beside it names
# the resource it needs on its first line, as in 'case_NAME() {  # lock: nobody';
# ctest then never runs two cases with the same lock at once:
#   nobody  the case runs the tool as the user nobody; the process limit of one
#           such case counts the processes of every other.
# A case starts in a fresh temporary folder that holds
#   INDEX.CSV   IDX,1,20000101 with one constituent A of weight 1
#   2000.PRN .. the year files, empty, up to next year (next year too, so that a
#               run across midnight on 31 December still finds its files)
# changes what it needs, runs the tool with run_tool (at most 60 s: a run that
# takes longer counts as a hang) and checks the outcome with the expect_* helpers.
# Exit status: 0 passed, 1 failed, 77 skipped (the reason is printed).
set -euo pipefail

tool=$(realpath "$1")
case_name=$2
runner=("${@:3}")
system=${KESTRUM_SYSTEM:-$(uname -s)}
work=$(mktemp -d)
trap 'chmod -R u+rwX "$work" 2> /dev/null || true; rm -rf "$work"' EXIT
cd "$work"

SKIPPED=77
failures=0
current_year=$(date +%Y)

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "SKIPPED: $*"; exit "$SKIPPED"; }
note() { echo "note: $*"; }

# --- working folder -------------------------------------------------------------

# The default index and an empty year file for every year from 2000 to next year.
standard_files() {
  printf 'IDX,1,20000101\nA,1\n' > INDEX.CSV
  local year
  for (( year = 2000; year <= current_year + 1; year++ )); do : > "$year.PRN"; done
}

# rows FILE ROW...: writes the rows, each ended by LF, as FILE (a year, or a name).
rows() {
  local file=$1; shift
  [[ $file == *.* ]] || file=$file.PRN
  printf '%s\n' "$@" > "$file"
}

# repeat COUNT TEXT: writes TEXT COUNT times to standard output, nothing between.
repeat() { awk -v n="$1" -v s="$2" 'BEGIN { for (i = 0; i < n; i++) printf "%s", s }'; }

# chars N C: N times the character C.
chars() { printf "%0${1}d" 0 | tr 0 "$2"; }

# of_length N TEXT: fails the case unless TEXT has N characters.
of_length() { (( ${#2} == $1 )) || { fail "test data '$2' is not $1 characters long"; exit 1; }; }

# tasks_of_user NAME: how many processes and threads the user has now (the real
# user, second field of Uid:, is what the process limit counts).
tasks_of_user() {
  local uid
  uid=$(id -u "$1")
  # A process may end between the listing and the reading of its status.
  { cat /proc/[0-9]*/status 2> /dev/null || true; } |
    awk -v uid="$uid" '$1 == "Name:" { mine = 0 }
                       $1 == "Uid:" { mine = $2 == uid }
                       $1 == "Threads:" && mine { n += $2 }
                       END { print n + 0 }'
}

# --- running --------------------------------------------------------------------

# run_tool ARG...: runs the tool with no standard input; leaves its standard output
# in out, its standard error in err and its exit status in $status.
run_tool() {
  status=0
  timeout 60 "${runner[@]}" "$tool" "$@" < /dev/null > out 2> err || status=$?
  check_no_hang
}

check_no_hang() {
  if (( status == 124 )); then fail "the tool did not end within 60 s"; fi
}

# --- checks ---------------------------------------------------------------------

expect_status() {
  if [[ $status != "$1" ]]; then fail "exit status $status, expected $1"; fi
}

# expect_out LINE...: standard output is exactly these lines, each ended by CR LF;
# no LINE means no output at all.
expect_out() {
  if (( $# )); then printf '%s\r\n' "$@" > expected.out; else : > expected.out; fi
  if ! cmp -s expected.out out; then
    fail "standard output differs (expected, then actual):"
    diff <(od -c expected.out | head -20) <(od -c out | head -20) || true
  fi
}

# expect_err TEXT: standard error is exactly TEXT ("" for nothing).
expect_err() {
  printf '%s' "$1" > expected.err
  if ! cmp -s expected.err err; then
    fail "standard error differs: expected '$1', got '$(head -c 500 err)'"
  fi
}

# expect_err_line PREFIX: standard error is one line that starts with PREFIX.
expect_err_line() {
  local text
  text=$(< err)
  if [[ $(wc -l < err) != 1 || -n $(tail -c 1 err) || $text != "$1"* ]]; then
    fail "standard error is not one line that starts with '$1': '$(head -c 500 err)'"
  fi
}

# expect STATUS LINE...: the common outcome: the status, exactly these output lines
# and nothing on standard error.
expect() {
  expect_status "$1"; shift
  expect_out "$@"
  expect_err ""
}

# expect_line N LINE: line N of standard output is exactly LINE and CR LF.
expect_line() {
  local got
  got=$(sed -n "$1{p;q}" out)
  if [[ $got != "$2"$'\r' ]]; then fail "line $1 is '$got', expected '$2'"; fi
}

# expect_max_rss KIB: the run measured by run_measured stayed below KIB KiB.
expect_max_rss() {
  if [[ -z ${max_rss:-} ]]; then
    note "no figure (no /usr/bin/time, or the tool runs under an emulator): memory use not checked"
  elif (( max_rss >= $1 )); then
    fail "maximum resident set size $max_rss KiB, expected below $1 KiB"
  else
    echo "maximum resident set size: $max_rss KiB"
  fi
}

# run_measured: run_tool without arguments that also records the maximum resident
# set size in $max_rss (KiB), when /usr/bin/time is there and the tool runs on its
# own (under an emulator the figure would be the emulator's).
run_measured() {
  max_rss=
  if [[ ! -x /usr/bin/time ]] || (( ${#runner[@]} )); then run_tool; return; fi
  status=0
  timeout 60 /usr/bin/time -f %M -o rss "$tool" < /dev/null > out 2> err || status=$?
  check_no_hang
  max_rss=$(tail -1 rss)
  [[ $max_rss =~ ^[0-9]+$ ]] || { fail "no memory figure from /usr/bin/time: $(cat rss)"; max_rss=; }
}

# --- the cases --------------------------------------------------------------------
# The report lines below are written out in full; their columns are
# date (8) value (8) change (8) maximum (9) name (10, left) count (5).

# A day in 2000.PRN that the failing cases below must not report.
one_day_in_2000() { rows 2000 'IDX,D,20000102,0,1,1,2' 'A,D,20000102,1,2,3,4,5'; }
ONE_DAY_LINE='20000102     2.00     0.00         5 A              1'

case_year_file_is_directory() {
  standard_files
  one_day_in_2000
  rm 2001.PRN && mkdir 2001.PRN
  run_tool
  expect 1 'Error: cannot open file 2001.PRN'
}

case_year_file_unreadable() {  # lock: nobody
  standard_files
  one_day_in_2000
  rows 2001 'IDX,D,20010102,0,1,1,2'
  chmod 000 2001.PRN
  if (( EUID != 0 )); then
    [[ ! -r 2001.PRN ]] || skip "2001.PRN stays readable without read permission here"
    run_tool
  else
    # Root reads any file: the tool runs as nobody instead.
    [[ $system != Windows ]] || skip "running as root, and wine runs only as the owner of its prefix"
    command -v setpriv > /dev/null || skip "running as root and setpriv is not installed"
    id nobody > /dev/null 2>&1 || skip "running as root and there is no user nobody"
    local drop=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups --)
    cp "$tool" ./kestrum-copy
    chmod 755 . ./kestrum-copy
    chmod 644 INDEX.CSV ./*.PRN && chmod 000 2001.PRN
    "${drop[@]}" test -r INDEX.CSV -a -x ./kestrum-copy ||
      skip "user nobody cannot reach the working folder $work"
    ! "${drop[@]}" cat 2001.PRN > /dev/null 2>&1 ||
      skip "user nobody reads 2001.PRN despite its permissions"
    status=0
    timeout 60 "${drop[@]}" "${runner[@]}" ./kestrum-copy < /dev/null > out 2> err || status=$?
    check_no_hang
  fi
  expect 1 'Error: cannot open file 2001.PRN'
}

# A process limit that leaves no room for the reading threads: the tool reads on
# its one thread and gives the same report (it used to die of an uncaught
# exception). As root the limit does not bind, so the tool runs as nobody.
# The limit counts every process and thread of the user. As nobody it leaves room
# for those nobody already has, the tool itself and two threads: fewer than the
# tool asks for on a machine of two processors or more, and room for the thread
# that LeakSanitizer starts at exit once the tool's own threads have ended. As
# any other user, whose processes (other cases of the suite among them) come and
# go, the limit lies below what the user runs, so no thread at all can be had;
# LeakSanitizer's thread cannot be either, so the leak check is left out there.
case_thread_limit() {  # lock: nobody
  [[ $system != Windows ]] || skip "a process limit is POSIX's; under wine it would bind wine itself"
  standard_files
  one_day_in_2000
  # Rows of another security past the 4 MiB that the tool reads before it asks
  # for its threads.
  repeat 200000 $'B,D,20000102,1,2,3,4,5\n' >> 2000.PRN
  local limit=3
  if (( EUID == 0 )); then limit=$(($(tasks_of_user nobody) + 3)); fi
  local run=(bash -c "ulimit -u $limit && exec \"\$0\" \"\$@\"")
  if (( EUID == 0 )); then
    command -v setpriv > /dev/null || skip "running as root and setpriv is not installed"
    id nobody > /dev/null 2>&1 || skip "running as root and there is no user nobody"
    cp "$tool" ./kestrum-copy
    chmod 755 . ./kestrum-copy && chmod 644 INDEX.CSV ./*.PRN
    run=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups -- "${run[@]}")
    "${run[@]:0:5}" test -r INDEX.CSV -a -x ./kestrum-copy ||
      skip "user nobody cannot reach the working folder $work"
    status=0
    timeout 60 "${run[@]}" "${runner[@]}" ./kestrum-copy < /dev/null > out 2> err || status=$?
  else
    status=0
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
      timeout 60 "${run[@]}" "${runner[@]}" "$tool" < /dev/null > out 2> err || status=$?
  fi
  check_no_hang
  expect 0 "$ONE_DAY_LINE"
}

case_year_file_dangling_link() {
  standard_files
  one_day_in_2000
  rm 2001.PRN && ln -s missing-target.PRN 2001.PRN
  run_tool
  expect 1 'Error: cannot open file 2001.PRN'
}

# No process has the FIFO open for writing: it reads as an empty file.
case_year_file_fifo_without_writer() {
  standard_files
  one_day_in_2000
  rm 2001.PRN && mkfifo 2001.PRN
  run_tool
  expect 0 "$ONE_DAY_LINE"
}

# A writer that sends two rows with a pause between them and then closes: the tool
# reads on until the writer has closed. The test holds the FIFO open for reading
# (fd 3) from the writer's open on, so the rows stay in it whenever the tool comes.
# Once read, the FIFO is empty: a second reading of the year file would find
# nothing, so the constituent row of the day is in a regular year file.
case_year_file_fifo_with_writer() {
  standard_files
  rows 2002 'A,D,20010102,1,2,3,4,7'
  rm 2001.PRN && mkfifo 2001.PRN
  { printf 'IDX,D,20010102,0,101,100,50\n'; sleep 0.2; printf 'IDX,D,20010103,0,99,100,60\n'; } \
    > 2001.PRN &
  local writer=$!
  exec 3< 2001.PRN
  run_tool 3<&-
  wait "$writer"
  exec 3<&-
  expect 0 '20010102    50.00     1.00         7 A              1' \
           '20010103    60.00    -1.00 900000000                0'
}

# On a pipe the first Ctrl-Z ends the input, also inside a line: the day of
# 20000103 is taken with the value 2, and nothing after the Ctrl-Z is read (on disk
# the Ctrl-Z would be an ordinary character and the day 20000105 would follow).
case_year_file_fifo_ctrl_z() {
  standard_files
  rm 2000.PRN && mkfifo 2000.PRN
  printf 'IDX,D,20000102,0,1,1,2\nIDX,D,20000103,0,1,1,2\x1aIDX,D,20000104,0,1,1,2\nIDX,D,20000105,0,1,1,2\n' \
    > 2000.PRN &
  local writer=$!
  exec 3< 2000.PRN
  wait "$writer"
  run_tool 3<&-
  exec 3<&-
  expect 0 '20000102     2.00     0.00 900000000                0' \
           '20000103     2.00     0.00 900000000                0'
}

# A FIFO that holds a day and a constituent row for it, read once: whether the
# constituent row counts must not depend on what other year files hold. The run is
# made twice, the second time with 150000 constituent rows of distinct dates that
# are no day in 2000.PRN, which change nothing in the report by themselves.
case_year_file_fifo_same_with_many_dates() {
  standard_files
  local filler
  for filler in 0 150000; do
    awk -v n=$filler 'BEGIN { for (k = 1; k <= n; k++) printf "A,D,%d,1,2,3,4,1\n", 20100000 + k }' \
      > 2000.PRN
    rm -f 2001.PRN && mkfifo 2001.PRN
    printf 'IDX,D,20010102,0,1,1,2\nA,D,20010102,1,2,3,4,7\n' > 2001.PRN &
    local writer=$!
    exec 3< 2001.PRN
    wait "$writer"
    run_tool 3<&-
    exec 3<&-
    expect_status 0
    expect_err ""
    mv out "out.$filler"
  done
  cmp -s out.0 out.150000 ||
    fail "the report differs: '$(tr -d '\r' < out.0)' alone, '$(tr -d '\r' < out.150000)' with the other rows"
  # A pipe gives its rows once: the constituent pass, which opens it anew, finds
  # nothing in it, as it would after a separate index pass.
  mv out.0 out
  expect_out '20010102     2.00     0.00 900000000                0'
}

# A year file that is a link to a sysfs attribute: its size says 4096, its reading
# gives a few bytes. It ends where its reading ends, on two processors as on one,
# instead of failing as a file that cannot be read to its size.
case_year_file_shorter_than_its_size() {
  local attribute
  for attribute in /sys/devices/system/cpu/online /sys/kernel/mm/transparent_hugepage/enabled; do
    [[ -r $attribute && $(stat -Lc %s "$attribute") -gt $(wc -c < "$attribute") ]] && break
    attribute=
  done
  [[ -n $attribute ]] || skip "no sysfs attribute here whose size is larger than its content"
  taskset -c 0,1 true 2> /dev/null || skip "this process may not run on processors 0 and 1"
  standard_files
  one_day_in_2000
  rm 2001.PRN && ln -s "$attribute" 2001.PRN
  local cpus
  for cpus in 0 0,1; do
    status=0
    timeout 60 taskset -c "$cpus" "${runner[@]}" "$tool" < /dev/null > out 2> err || status=$?
    check_no_hang
    expect 0 "$ONE_DAY_LINE"
  done
}

# Memory refused at any one of the large allocations of a run on two processors
# (the line reader's block, the day table, the ring's chunks): the run either
# reads with what it has and gives the whole report, or ends with the message,
# status 1 and no report line; it never crashes. The allocator that refuses is
# preloaded (KESTRUM_REFUSE_ALLOC, built beside the tests).
case_memory_refused_at_each_allocation() {
  [[ -n ${KESTRUM_REFUSE_ALLOC:-} && -f $KESTRUM_REFUSE_ALLOC ]] ||
    skip "the refusing allocator is not built here (sanitizer builds leave it out)"
  taskset -c 0,1 true 2> /dev/null || skip "this process may not run on processors 0 and 1"
  standard_files
  { printf 'IDX,D,20000102,0,1,1,2\n'; repeat 150000 $'B,D,20000102,1,2,3,4,5\n'
    printf 'A,D,20000102,1,2,3,4,5\n'; } > 2000.PRN
  cp 2000.PRN 2001.PRN
  sed -i 's/20000102/20010102/' 2001.PRN
  local whole=('20000102     2.00     0.00         5 A              1'
               '20010102     2.00     0.00         5 A              1')
  local n refused=0
  for (( n = 1; n <= 60; n++ )); do
    rm -f refused
    status=0
    KESTRUM_REFUSE_NTH=$n KESTRUM_REFUSED_MARK=$PWD/refused LD_PRELOAD=$KESTRUM_REFUSE_ALLOC \
      timeout 60 taskset -c 0,1 "$tool" < /dev/null > out 2> err || status=$?
    check_no_hang
    [[ -e refused ]] || break
    refused=$((refused + 1))
    if (( status == 0 )); then
      expect 0 "${whole[@]}"
    else
      expect 1 'Error: cannot allocate enough memory'
    fi
    (( failures == 0 )) || { echo "with allocation $n refused"; return; }
  done
  (( refused >= 3 )) || fail "only $refused large allocations were seen"
  note "refused each of $refused large allocations in turn"
}

# Address-space limits from tight to roomy, on every processor: thread stacks and
# chunks are reserved per thread, so a limit may leave room for fewer of them. The
# run reads with those it can have and gives the whole report, or ends with the
# message where even one thread cannot run. (Sanitizer runtimes reserve more than
# any of these limits, so the case runs only where the refusing allocator is built.)
case_address_space_limits() {
  (( ${#runner[@]} == 0 )) || skip "under an emulator the limit would bind the emulator"
  [[ -n ${KESTRUM_REFUSE_ALLOC:-} ]] || skip "a sanitizer build: its runtime needs more address space"
  standard_files
  { printf 'IDX,D,20000102,0,1,1,2\n'; repeat 150000 $'B,D,20000102,1,2,3,4,5\n'
    printf 'A,D,20000102,1,2,3,4,5\n'; } > 2000.PRN
  local kib completed=0
  for kib in 8000 16000 24000 32000 48000 64000 96000 128000 160000 200000 300000; do
    status=0
    (ulimit -v "$kib" && exec timeout 60 "$tool") < /dev/null > out 2> err || status=$?
    check_no_hang
    if (( status == 0 )); then
      expect 0 "$ONE_DAY_LINE"
      completed=$((completed + 1))
    else
      expect 1 'Error: cannot allocate enough memory'
    fi
    (( failures == 0 )) || { echo "with an address-space limit of $kib KiB"; return; }
  done
  (( completed >= 8 )) || fail "only $completed of 11 limits from 8 MB to 300 MB gave the report"
}

# Address-space limits from 8 MB to 320 MB in 4 MB steps, on every processor, over
# a year of 1,500 securities (17 MB, read on all threads at once): once the report
# comes under a limit, it comes, whole, under every larger one. The threads'
# allocation arenas, reserved per thread, once took what a limit left at some
# limits and not at lower ones. Skipped where case_address_space_limits is.
case_address_space_limits_monotone() {
  (( ${#runner[@]} == 0 )) || skip "under an emulator the limit would bind the emulator"
  [[ -n ${KESTRUM_REFUSE_ALLOC:-} ]] || skip "a sanitizer build: its runtime needs more address space"
  standard_files
  awk 'BEGIN { print "IDX,100,20000101"; for (i = 0; i < 100; i++) printf "S%d,%d.%03d\n", i, 1 + i % 9, i * 37 % 1000 }' > INDEX.CSV
  awk 'BEGIN { q = 12345; for (d = 0; d < 260; d++) { date = 20000101 + int(d / 28) * 100 + d % 28
      printf "IDX,D,%d,1000.00,1001.00,999.00,1000.50,0\n", date
      for (s = 0; s < 1500; s++) { q = (q * 1103515245 + 12345) % 2147483648
        printf "S%d,D,%d,10.00,10.50,9.50,10.25,%d\n", s, date, q % 100000 } } }' > 2000.PRN
  status=0
  timeout 60 "$tool" < /dev/null > whole.out 2> err || status=$?
  (( status == 0 )) || { fail "status $status without a limit: $(head -c 200 err)"; return; }
  local mb first=0
  for (( mb = 8; mb <= 320; mb += 4 )); do
    status=0
    (ulimit -v $((mb * 1024)) && exec timeout 60 "$tool") < /dev/null > out 2> err || status=$?
    check_no_hang
    if (( status == 0 )); then
      cmp -s whole.out out || fail "under $mb MB the report differs from the one without a limit"
      (( first != 0 )) || first=$mb
    elif (( first != 0 )); then
      fail "status $status under $mb MB, though the report came under $first MB: $(head -c 200 out)"
    else
      expect 1 'Error: cannot allocate enough memory'
    fi
    (( failures == 0 )) || return
  done
  (( first != 0 && first <= 64 )) || fail "the report came first under $first MB, not by 64 MB"
  note "the report from $first MB on"
}

# Memory refused while a year file is read on a ring thread, and a later year file
# missing: the memory message, as on one processor, and not the later file's. The
# same run with that file empty tells whether the refusal ended the run (the
# message) or was done without (the whole report); the missing file may only show
# in the second case. The index rows make the scanned rows grow past the refusing
# allocator's size.
case_memory_refused_before_a_missing_year_file() {
  [[ -n ${KESTRUM_REFUSE_ALLOC:-} && -f $KESTRUM_REFUSE_ALLOC ]] ||
    skip "the refusing allocator is not built here (sanitizer builds leave it out)"
  taskset -c 0,1 true 2> /dev/null || skip "this process may not run on processors 0 and 1"
  standard_files
  repeat 200000 $'IDX,D,20000102,0,1,1,2\n' > 2000.PRN
  local n empty missing ended=0
  for (( n = 1; n <= 20; n++ )); do
    for file in empty missing; do
      if [[ $file == empty ]]; then : > 2001.PRN; else rm -f 2001.PRN; fi
      status=0
      KESTRUM_REFUSE_NTH=$n LD_PRELOAD=$KESTRUM_REFUSE_ALLOC \
        timeout 60 taskset -c 0,1 "$tool" < /dev/null > "out.$file" 2> err || status=$?
      check_no_hang
      [[ -s err ]] && fail "standard error with allocation $n refused: $(head -c 200 err)"
    done
    empty=$(head -n 1 out.empty | tr -d '\r')
    missing=$(tr -d '\r' < out.missing)
    if [[ $empty == 'Error: cannot allocate enough memory' ]]; then
      ended=$((ended + 1))
      [[ $missing == "$empty" ]] ||
        fail "allocation $n refused: '$missing' with 2001.PRN missing, the memory message with it empty"
    else
      [[ $missing == 'Error: cannot open file 2001.PRN' ]] ||
        fail "allocation $n refused: '$missing' with 2001.PRN missing, '$empty' with it empty"
    fi
  done
  (( ended >= 1 )) || fail "no refusal ended the run: the case no longer reaches the rows' memory"
  note "$ended of 20 refusals ended the run"
}

# Reading /proc/self/mem from offset 0 fails with EIO.
case_year_file_read_error() {
  standard_files
  one_day_in_2000
  rm 2001.PRN && ln -s /proc/self/mem 2001.PRN
  run_tool
  expect 1 'Error: cannot read file 2001.PRN'
}

case_index_file_read_error() {
  standard_files
  one_day_in_2000
  ln -sf /proc/self/mem INDEX.CSV
  run_tool
  expect 1 'Error: cannot read file INDEX.CSV'
}

case_stdout_full() {
  [[ -c /dev/full ]] || skip "there is no /dev/full"
  standard_files
  one_day_in_2000
  status=0
  WINE_RUN_PASS_STDOUT=1 timeout 60 "${runner[@]}" "$tool" < /dev/null > /dev/full 2> err ||
    status=$?
  check_no_hang
  expect_status 1
  if [[ $system == Windows ]]; then  # the system's own text for the error
    expect_err_line 'kestrum: cannot write standard output: '
  else
    expect_err $'kestrum: cannot write standard output: No space left on device\n'
  fi
}

# Standard output not open at all (the tool's first file takes its number).
case_stdout_not_open() {
  standard_files
  one_day_in_2000
  status=0
  WINE_RUN_PASS_STDOUT=1 timeout 60 "${runner[@]}" "$tool" < /dev/null >&- 2> err || status=$?
  check_no_hang
  expect_status 1
  if [[ $system == Windows ]]; then
    expect_err_line 'kestrum: cannot write standard output: '
  else
    expect_err $'kestrum: cannot write standard output: Bad file descriptor\n'
  fi
}

# A reader that leaves after 10 bytes of a report of 100000 lines. SIGPIPE is set
# back to its default for the tool, so that a tool that does not handle it dies.
case_stdout_closed_early() {
  standard_files
  repeat 100000 $'IDX,D,20000102,0,1,1,2\n' > 2000.PRN
  local default_pipe=(env --default-signal=PIPE)
  "${default_pipe[@]}" true 2> /dev/null || default_pipe=()
  set +e
  WINE_RUN_PASS_STDOUT=1 "${default_pipe[@]}" timeout 60 "${runner[@]}" "$tool" < /dev/null 2> err |
    head -c 10 > out
  local statuses=("${PIPESTATUS[@]}")
  set -e
  status=${statuses[0]}
  check_no_hang
  expect_status 1
  printf '20000102  ' > expected.out
  cmp -s expected.out out || fail "the reader got '$(cat out)', expected '20000102  '"
  expect_err ""
}

# An index definition file of 100 MB in one line, without a line feed. It reads as
# pieces of 127 characters: the header piece IDX,2,20000101,777..., then two pieces
# A,4,999... as the constituent lines; the rest of the file is never read. The
# pieces are only right when cut exactly every 127 characters: one character off
# and the names come out as 4 or 9A.
case_index_file_one_line_100mb() {
  standard_files
  rows 2000 'IDX,D,20000102,0,1,1,2' 'A,D,20000102,1,2,3,4,10'
  local header unit
  header=IDX,2,20000101,$(chars 112 7)
  unit=A,4,$(chars 123 9)
  of_length 127 "$header" && of_length 127 "$unit"
  { printf '%s' "$header"; repeat 787400 "$unit"; } > INDEX.CSV
  run_measured
  expect 0 '20000102     2.00     0.00         2 A              1'
  expect_max_rss $((64 * 1024))
}

# A year file of 16 MB in one line, without a line feed: 127-character pieces of
# other securities, then an index piece and a constituent piece at its very end.
case_year_file_one_line_16mb() {
  standard_files
  local filler index constituent
  filler=X,D,20000105,0,1,1,2,1,$(chars 104 ,)
  index=IDX,D,20000105,0,3,2,7$(chars 105 ,)
  constituent=A,D,20000105,1,2,3,4,9
  of_length 127 "$filler" && of_length 127 "$index"
  { repeat 132000 "$filler"; printf '%s%s' "$index" "$constituent"; } > 2000.PRN
  run_measured
  expect 0 '20000105     7.00    50.00         9 A              1'
  expect_max_rss $((64 * 1024))
}

# Two million constituent rows whose dates alternate, without column 8: each ends
# the run of the other date, so none folds into another and the count of every
# row is kept until it is applied. However many rows its bytes make, the chunks
# in flight hold few of them at a time.
case_year_file_rows_of_alternating_dates() {
  standard_files
  { printf 'IDX,D,20000102,0,1,1,2\nIDX,D,20000103,0,1,1,2\n'
    awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "A,D,20000102\nA,D,20000103\n" }'
    printf 'A,D,20000102,1,2,3,4,2\nA,D,20000103,1,2,3,4,1\n'
  } > 2000.PRN
  run_measured
  # 1,000,001 rows a day, counted modulo 65,536.
  expect 0 '20000102     2.00     0.00         2 A          16961' \
    '20000103     2.00     0.00         1 A          16961'
  if [[ -z ${KESTRUM_REFUSE_ALLOC:-} ]] && (( ${#runner[@]} == 0 )); then
    note "a sanitizer build, whose allocator keeps freed memory: memory use not checked"
  else
    expect_max_rss $((32 * 1024))
  fi
}

# 4 MB of bytes from a fixed seed with one index row and one constituent row set in
# between on lines of their own; the binary bytes make no day (the chance of one is
# negligible, and with the fixed seed the outcome is the same on every run).
case_year_file_random_bytes() {
  command -v python3 > /dev/null || skip "python3 is not installed"
  standard_files
  python3 - << 'EOF'
import hashlib
noise = hashlib.shake_256(b"kestrum fault cases, year file of random bytes").digest(4_000_000)
with open("2000.PRN", "wb") as f:
    f.write(noise[:1_500_000])
    f.write(b"\nIDX,D,20000102,0,1,1,2\n")
    f.write(noise[1_500_000:3_000_000])
    f.write(b"\nA,D,20000102,1,2,3,4,5\n")
    f.write(noise[3_000_000:])
EOF
  rows 2001 'IDX,D,20010102,0,1,1,2'
  run_tool
  expect 0 "$ONE_DAY_LINE" \
           '20010102     2.00     0.00 900000000                0'
}

# 65535 constituents C1..C65535 (Cj of weight j) and 70000 index days in one year
# file (day i dated 20000101 + i with the value i), a few of them with constituent
# rows: days 1, 65535, 65536, 65537 (65538 rows, counted modulo 65536) and 70000.
# 150000 more constituent rows carry 150000 distinct dates that are no day.
case_many_constituents_and_days() {
  standard_files
  awk 'BEGIN { print "IDX,65535,20000101"; for (j = 1; j <= 65535; j++) printf "C%d,%d\n", j, j }' \
    > INDEX.CSV
  {
    awk 'BEGIN { for (i = 1; i <= 70000; i++) printf "IDX,D,%d,0,1,1,%d\n", 20000101 + i, i }'
    printf '%s\n' 'C1,D,20000102,1,2,3,4,7' 'C2,D,20000102,1,2,3,4,20' \
      'C65536,D,20000103,1,2,3,4,1' 'C0,D,20000103,1,2,3,4,1' \
      'C65535,D,20065636,1,2,3,4,655350' 'C100,D,20065637,1,2,3,4,500' \
      'C65535,D,20070101,1,2,3,4,65535' 'C1,D,20070101,1,2,3,4,0.5'
    repeat 65538 $'C7,D,20065638,1,2,3,4,70\n'
    awk 'BEGIN { for (k = 1; k <= 150000; k++) printf "C5,D,%d,1,2,3,4,1\n", 20100000 + k }'
  } > 2000.PRN
  run_tool
  expect_status 0
  expect_err ""
  local lines crlf
  lines=$(wc -l < out)
  crlf=$(grep -c $'\r$' out || true)
  (( lines == 70000 )) || fail "$lines report lines, expected 70000"
  (( crlf == lines )) || fail "$((lines - crlf)) lines do not end in CR LF"
  expect_line 1 '20000102     1.00     0.00         7 C1             2'
  expect_line 2 '20000103     2.00     0.00 900000000                0'
  expect_line 65535 '20065636 65535.00     0.00        10 C65535         1'
  expect_line 65536 '20065637 65536.00     0.00         5 C100           1'
  expect_line 65537 '20065638 65537.00     0.00        10 C7             2'
  expect_line 65538 '20065639 65538.00     0.00 900000000                0'
  expect_line 70000 '20070101 70000.00     0.00         0 C1             2'
  local touched
  touched=$(grep -vc $' 900000000                0\r$' out || true)
  (( touched == 5 )) || fail "$touched days show constituent rows, expected 5"
}

# 10 million index rows of one date in one year file (150 MB): each makes a day of
# 40 bytes, 381 MiB in all. The table grows by half at most and in place, so the
# run stays within 1.5 times that, also while the table grows; it took 1.9 times
# (750 MiB) when every growth doubled the table and copied it.
case_duplicate_index_rows_10m() {
  if grep -qa -e __asan_init -e __tsan_init "$tool"; then
    skip "memory figures of a sanitizer build say nothing of the tool's"
  fi
  standard_files
  repeat 10000000 $'IDX,D,20000102\n' > 2000.PRN
  run_measured
  rm 2000.PRN
  expect_status 0
  expect_err ""
  local lines
  lines=$(wc -l < out)
  (( lines == 10000000 )) || fail "$lines report lines, expected 10000000"
  expect_line 1 '20000102     0.00     0.00 900000000                0'
  [[ $(tail -n 1 out) == '20000102     0.00     0.00 900000000                0'$'\r' ]] ||
    fail "the last line is '$(tail -n 1 out)'"
  rm out
  expect_max_rss $((10000000 * 40 * 3 / 2 / 1024))
}

# The header announces 65535 constituents and no line follows: every entry stays
# without a name, so no row counts for any day.
case_announced_constituents_missing() {
  standard_files
  printf 'IDX,65535,20000101\n' > INDEX.CSV
  rows 2000 'IDX,D,20000102,0,1,1,2' 'A,D,20000102,1,2,3,4,5' 'IDX,D,20000103,0,4,2,8'
  run_tool
  expect 0 '20000102     2.00     0.00 900000000                0' \
           '20000103     8.00   100.00 900000000                0'
}

# Three arguments, the first a readable index file and the second empty: usage.
case_three_arguments() {
  standard_files
  one_day_in_2000
  run_tool INDEX.CSV '' third
  expect 1 '' 'Calculates theoretical maximum number of traded indexes' '' \
           '   Usage KESTRUM.EXE <input file, default is INDEX.CSV>' ''
}

case_empty_argument() {
  standard_files
  one_day_in_2000
  run_tool ''
  expect 1 'Error: cannot open file '
}

# One name of 300 characters, longer than the system allows for one name: the open
# fails and the message quotes the whole name.
case_long_file_name_missing() {
  standard_files
  local name
  name=$(chars 300 N)
  run_tool "$name"
  expect 1 "Error: cannot open file $name"
}

# A path of 300 characters to an index file that exists: it is opened and used.
case_long_file_name_found() {
  standard_files
  one_day_in_2000
  local folder path
  folder=$(chars 70 d)
  path=$folder/$folder/$folder/$folder/INDEX-LONG-1.CSV
  of_length 300 "$path"
  mkdir -p "$(dirname "$path")"
  printf 'IDX,1,20000101\nA,1\n' > "$path"
  rm INDEX.CSV
  run_tool "$path"
  expect 0 "$ONE_DAY_LINE"
}

# An argument reaches the open and the message byte for byte: quotes, backslashes,
# blanks, and characters outside any one code page, which on Windows travel
# through the UTF-16 command line and back. (Wine decodes the arguments it is
# given in the locale's character set, hence a UTF-8 locale.)
case_argument_bytes() {
  standard_files
  one_day_in_2000
  local name
  for name in 'a"b' 'c\d' 'e\"' 'f\\' 'q "x" \\"y' $'tab\tx' ' lead' 'trail ' 'ü€😀'; do
    LC_ALL=C.UTF-8 run_tool "$name.missing"
    echo "argument '$name.missing':"
    expect 1 "Error: cannot open file $name.missing"
  done
  for name in 'sp ace.csv' 'ü€😀.csv'; do
    cp INDEX.CSV "$name"
    LC_ALL=C.UTF-8 run_tool "$name"
    echo "argument '$name':"
    expect 0 "$ONE_DAY_LINE"
  done
}

# Every report line ends in exactly CR LF, once, whether standard output is a file
# or a pipe (a text-mode translation would make CR CR LF of it), also for rows
# with CR LF line ends.
case_stdout_crlf_file_and_pipe() {
  standard_files
  printf 'IDX,D,20000102,0,1,1,2\r\nA,D,20000102,1,2,3,4,5\r\nIDX,D,20000103,0,4,2,8\n' > 2000.PRN
  local lines=("$ONE_DAY_LINE" '20000103     8.00   100.00 900000000                0')
  run_tool
  expect 0 "${lines[@]}"
  set +e
  WINE_RUN_PASS_STDOUT=1 timeout 60 "${runner[@]}" "$tool" < /dev/null 2> err | cat > out
  local statuses=("${PIPESTATUS[@]}")
  set -e
  status=${statuses[0]}
  check_no_hang
  expect 0 "${lines[@]}"
}

# hold MODE FILE: another program holds FILE open (see hold_file.cc for the modes)
# until release_held FILE. Windows only: POSIX has no share modes.
hold() {
  [[ $system == Windows ]] || skip "share modes are Windows': POSIX keeps no writer out"
  [[ -n ${KESTRUM_HOLD_FILE:-} ]] || skip "KESTRUM_HOLD_FILE does not name the hold_file helper"
  rm -f "$2.held" "$2.release"
  "${runner[@]}" "$KESTRUM_HOLD_FILE" "$1" "$2" > hold.out 2>&1 &
  holder=$!
  local tries
  for (( tries = 0; tries < 600; tries++ )); do
    [[ ! -e $2.held ]] || return 0
    kill -0 "$holder" 2> /dev/null || { fail "hold_file $1 $2 ended early: $(cat hold.out)"; exit 1; }
    sleep 0.05
  done
  fail "hold_file $1 $2 did not hold the file within 30 s"
  exit 1
}

release_held() {
  : > "$1.release"
  wait "$holder" || fail "hold_file ended with status $? for $1"
}

# A year file that another program holds open for writing, or with reading shut
# out, cannot be opened; one that it only reads can.
case_year_file_share_modes() {
  standard_files
  one_day_in_2000
  local mode
  for mode in write exclusive read; do
    hold "$mode" 2001.PRN
    run_tool
    release_held 2001.PRN
    echo "held for $mode:"
    if [[ $mode == read ]]; then
      expect 0 "$ONE_DAY_LINE"
    else
      expect 1 'Error: cannot open file 2001.PRN'
    fi
  done
}

# --- main -----------------------------------------------------------------------

if ! declare -F "case_$case_name" > /dev/null; then
  echo "no such case: $case_name"
  exit 2
fi
"case_$case_name"
if (( failures )); then exit 1; fi
echo "passed: $case_name"
