#!/usr/bin/env bash
# Times kestrum on a market-sized data set against the cost of merely reading it:
# `wc -l` and `cat` over the same year files, the parallel read floor (one `cat`
# per year file, all at once), and the same report in awk. With
# --baseline, another kestrum binary runs side by side, for before/after figures.
# A hostile shape is a data set crafted against fixed hash functions
# (bench/make_hostile.py): kestrum also runs on its plain twin, and the crafted /
# plain ratio should stay near 1.
# Every command runs in interleaved rounds from a warm page cache, or with
# --cold from an empty one (root: the page cache is emptied before each command),
# optionally in a cgroup that limits reads from the data's disk (--throttle), to
# stand for a cloud volume or a disk that seeks; the table gives median wall times
# and their ratios. kestrum's report must come out the same in
# every round (and the same as the baseline's), or the script fails.
#
#   bench/compare.sh                        # 3,000 securities, 10 years, 500 constituents
#   bench/compare.sh --shape dense          # 2,200 securities, 2,000 of them constituents
#   bench/compare.sh --shape names-65535    # crafted names beside their plain twin
#   bench/compare.sh --cores 1              # everything pinned to CPU 0
#   bench/compare.sh --baseline /tmp/kestrum.old
#   bench/compare.sh --cold --throttle 3000:250000000   # a cloud volume, from storage
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat << EOF
Usage: bench/compare.sh [options]
  --shape NAME      a named data set, before the options below, which may change it:
                      medium  3000 securities, 10 years, 500 constituents (the default)
                      dense   2200 securities, 10 years, 2000 constituents
                      large   8000 securities, 25 years, 2000 constituents
                    or a hostile one, timed beside its plain twin (the options
                    below do not apply):
                      names-65535   65535 constituents whose names share a bucket, 8 days
                      names-5000    5000 such constituents and 5000 other securities,
                                    203 days
                      dates-20000   20000 index days whose dates share a bucket
                      dates-20000-second-reading
                                    the same, the constituents read in a second
                                    reading (a device among the year files)
                      by-security   2200 securities, 2000 constituents, 2 years,
                                    written security by security (the twin: day by day)
                      cr-lines      200 MB of short constituent rows ended by CR alone
                                    (the twin: by LF)
                      one-line-x    200 MB of x and no LF (the twin: lines of 126 x)
                      one-line-zero, one-line-ctrl-z, one-line-commas
                                    300 MB of zero bytes, Ctrl-Z or commas, no LF
  --securities N    securities in the data set (default 3000)
  --years Y         year files, ending with the current year (default 10)
  --constituents K  constituents of the index (default 500)
  --seed S          generator seed (default 1)
  --rounds R        timed rounds, each running every command once (default 5)
  --cores N         pin every command to CPUs 0..N-1 with taskset (default: no pinning)
  --baseline BIN    another kestrum binary to time side by side and compare output with
  --kestrum BIN     time this binary instead of building build/release/src/kestrum
  --no-awk          leave out the awk report (slow on the large set)
  --cold            empty the page cache before every command (root), so that each
                    reads the files from storage; the floor is then cat's
  --warm-newest N   with --cold, read the newest N year files into the page cache
                    after emptying it: a run whose newest files are cached
  --throttle IOPS:BPS
                    run every command in a cgroup that allows IOPS reads and BPS
                    bytes a second from the data's disk (root; cgroup v1 blkio or
                    v2 io.max), e.g. 3000:250000000 for a cloud volume, 300:150000000
                    for a disk that seeks
EOF
}

securities=3000
years=10
constituents=500
seed=1
rounds=5
cores=
baseline=
candidate=
with_awk=1
shape=medium
hostile=()        # the shape's arguments of make_hostile.py
cold=
warm_newest=0
throttle=
market_options=   # which of the market's own options were given

while (($#)); do
  case $1 in
    --shape)
      (($# >= 2)) || {
        echo "compare.sh: $1 needs a value" >&2
        exit 2
      }
      shape=$2
      case $2 in
        medium) securities=3000 years=10 constituents=500 hostile=() ;;
        dense) securities=2200 years=10 constituents=2000 hostile=() ;;
        large) securities=8000 years=25 constituents=2000 hostile=() ;;
        names-65535) hostile=(names --count 65535 --days 8) years=1 ;;
        names-5000) hostile=(names --count 5000 --days 203 --others 5000) years=1 ;;
        dates-20000) hostile=(dates --count 20000) years=1 ;;
        dates-20000-second-reading) hostile=(dates --count 20000 --fallback) years=2 ;;
        by-security) hostile=(order --securities 2200 --constituents 2000 --years 2) years=2 ;;
        cr-lines) hostile=(cr --megabytes 200) years=1 ;;
        one-line-x) hostile=(fill --byte 78 --megabytes 200) years=1 ;;
        one-line-zero) hostile=(fill --byte 00 --megabytes 300) years=1 ;;
        one-line-ctrl-z) hostile=(fill --byte 1a --megabytes 300) years=1 ;;
        one-line-commas) hostile=(fill --byte 2c --megabytes 300) years=1 ;;
        *)
          echo "compare.sh: unknown shape $2 (see --help)" >&2
          exit 2
          ;;
      esac
      shift 2
      ;;
    --no-awk)
      with_awk=
      shift
      ;;
    --cold)
      cold=1
      shift
      ;;
    --warm-newest | --throttle)
      (($# >= 2)) || {
        echo "compare.sh: $1 needs a value" >&2
        exit 2
      }
      if [[ $1 == --throttle ]]; then throttle=$2; else warm_newest=$2; fi
      shift 2
      ;;
    --securities | --years | --constituents | --seed | --rounds | --cores | --baseline | --kestrum)
      (($# >= 2)) || {
        echo "compare.sh: $1 needs a value" >&2
        exit 2
      }
      case $1 in
        --securities | --years | --constituents | --seed) market_options+=" $1" ;;
      esac
      case $1 in
        --securities) securities=$2 ;;
        --years) years=$2 ;;
        --constituents) constituents=$2 ;;
        --seed) seed=$2 ;;
        --rounds) rounds=$2 ;;
        --cores) cores=$2 ;;
        --baseline) baseline=$2 ;;
        --kestrum) candidate=$2 ;;
      esac
      shift 2
      ;;
    -h | --help)
      usage
      exit 0
      ;;
    *)
      echo "compare.sh: unknown argument $1" >&2
      usage >&2
      exit 2
      ;;
  esac
done

for value in "$securities" "$years" "$constituents" "$seed" "$rounds" ${cores:+"$cores"} \
  "$warm_newest"; do
  [[ $value =~ ^[0-9]+$ ]] || {
    echo "compare.sh: not a whole number: $value" >&2
    exit 2
  }
done
if ((${#hostile[@]})) && [[ -n $market_options ]]; then
  echo "compare.sh: the hostile shape $shape takes none of$market_options" >&2
  exit 2
fi
((rounds >= 1)) || {
  echo "compare.sh: --rounds must be at least 1" >&2
  exit 2
}
if [[ -n $throttle && ! $throttle =~ ^[1-9][0-9]*:[1-9][0-9]*$ ]]; then
  echo "compare.sh: --throttle wants IOPS:BPS, two whole numbers, not $throttle" >&2
  exit 2
fi
if ((warm_newest)) && [[ -z $cold ]]; then
  echo "compare.sh: --warm-newest goes with --cold" >&2
  exit 2
fi
if [[ -n $cold$throttle ]] && ((EUID != 0)); then
  echo "compare.sh: --cold and --throttle need root" >&2
  exit 2
fi

fail() {
  echo >&2
  echo "compare.sh: FAILED: $*" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrum-compare.XXXXXX")
cgroup=
cleanup() {
  if [[ -n $cgroup ]]; then
    # Back to the root group, so that the group can go.
    echo $$ > "$cgroup_root/cgroup.procs" 2> /dev/null || true
    rmdir "$cgroup" 2> /dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The release build holds the data sets' generator, bench/make_market.cc, and the
# tool unless another binary is given. The binaries are copied, so that a rebuild
# during the rounds cannot swap them.
echo "== building the release binary and the market generator"
targets=(make_market)
if [[ -z $candidate ]]; then targets+=(kestrum); fi
(cd "$root" && cmake --preset release > /dev/null &&
  cmake --build --preset release --target "${targets[@]}" > /dev/null) ||
  fail "the release build failed"
generator=$root/build/release/bench/make_market
if [[ -z $candidate ]]; then candidate=$root/build/release/src/kestrum; fi
[[ -x $candidate ]] || fail "no executable at $candidate"
cp "$candidate" "$work/kestrum"
if [[ -n $baseline ]]; then
  [[ -x $baseline ]] || fail "no executable baseline at $baseline"
  cp "$baseline" "$work/baseline"
fi

cpus=
available=$(nproc)  # before the script pins itself
if [[ -n $cores ]]; then
  ((cores >= 1 && cores <= available)) || fail "--cores must lie between 1 and $available"
  command -v taskset > /dev/null || fail "--cores needs taskset"
  if ((cores == 1)); then cpus=0; else cpus=0-$((cores - 1)); fi
fi

# The data sets, kept under build/bench-data and made again only when their
# parameters, the current year or the generator change ($stamp).
current_year=$(date +%Y)

# Makes the data set $1 by calling $2 with the folder to fill in $fresh.
make_set() {
  if [[ -f $1/.parameters && $(< "$1/.parameters") == "$stamp" ]]; then
    echo "== reusing the data set in ${1#"$root"/}"
    return
  fi
  echo "== generating the data set in ${1#"$root"/}"
  mkdir -p "$root/build/bench-data"
  fresh=$(mktemp -d "$root/build/bench-data/.fresh.XXXXXX")
  "$2" || {
    rm -rf "$fresh"
    fail "the data generator failed"
  }
  echo "$stamp" > "$fresh/.parameters"
  rm -rf "$1"
  mv "$fresh" "$1"
}
market() {
  "$generator" --out "$fresh" --securities "$securities" --years "$years" \
    --constituents "$constituents" --seed "$seed" --last-year "$current_year"
}
crafted() { python3 "$root/bench/make_hostile.py" --out "$fresh" "${hostile[@]}"; }
plain() { python3 "$root/bench/make_hostile.py" --out "$fresh" "${hostile[@]}" --plain; }

twin=
if ((${#hostile[@]} == 0)); then
  data=$root/build/bench-data/s$securities-y$years-k$constituents-seed$seed
  stamp="securities=$securities years=$years constituents=$constituents seed=$seed"
  stamp+=" current_year=$current_year"
  stamp+=" generator=$(cat "$root"/bench/make_market.cc "$root"/bench/synthetic_market.* | sha256sum | cut -c1-16)"
  make_set "$data" market
else
  data=$root/build/bench-data/hostile-$shape-crafted
  twin=$root/build/bench-data/hostile-$shape-plain
  stamp="${hostile[*]} current_year=$current_year"
  stamp+=" generator=$(sha256sum "$root/bench/make_hostile.py" | cut -c1-16)"
  make_set "$data" crafted
  make_set "$twin" plain
fi

cd "$data"
year_files=()
for ((year = current_year - years + 1; year <= current_year; year++)); do
  year_files+=("$(printf '%04d.PRN' "$year")")
done
bytes=$(cat "${year_files[@]}" | wc -c)
rows=$(cat "${year_files[@]}" | wc -l)

awk_bin=$(command -v mawk || command -v awk) || fail "no awk found"
time_bin=
if [[ -x /usr/bin/time ]] && /usr/bin/time -f %M -o /dev/null true 2> /dev/null; then
  time_bin=/usr/bin/time
fi

# The commands, by name; wc -l comes first, as every ratio is to it. The floor is
# the time to merely read the files in parallel: one cat per year file, all at once.
# kestrum runs in the data directory and reads INDEX.CSV there; on the plain twin
# of a hostile shape it runs in the twin's.
names=("wc -l" "cat" "read floor")
if [[ -n $with_awk ]]; then names+=("awk ($(basename "$awk_bin"))"); fi
names+=("kestrum")
if [[ -n $twin ]]; then names+=("plain twin"); fi
if [[ -n $baseline ]]; then names+=("baseline"); fi
count=${#names[@]}

# Sets argv to command number $1, and folder to where it runs.
command_of() {
  folder=$data
  case ${names[$1]} in
    "wc -l") argv=(wc -l "${year_files[@]}") ;;
    cat) argv=(cat "${year_files[@]}") ;;
    "read floor")
      argv=(bash -c 'for f; do cat "$f" > /dev/null & done; wait' floor "${year_files[@]}")
      ;;
    awk*) argv=("$awk_bin" -f "$root/bench/awk_report.awk" INDEX.CSV "${year_files[@]}") ;;
    kestrum) argv=("$work/kestrum") ;;
    "plain twin") argv=("$work/kestrum") folder=$twin ;;
    baseline) argv=("$work/baseline") ;;
  esac
}

# The clock of the rounds: bash's own, read without starting a process, so that a
# command's time holds only its own start, run and exit. A clock read by starting
# `date`, with `time` and `taskset` around each command, added 3 to 8 ms to every
# command on a machine where kestrum reads the medium set in 20 ms.
now_micros() {
  if [[ -n ${EPOCHREALTIME:-} ]]; then
    local t=$EPOCHREALTIME
    micros_now=${t//[.,]/}  # seconds and 6 digits of them, in any locale
  else
    micros_now=$(($(date +%s%N) / 1000))  # bash before 5.0
  fi
}

# Before each command from storage: the page cache emptied, and with
# --warm-newest the newest year files read into it again.
empty_page_cache() {
  sync
  echo 3 > /proc/sys/vm/drop_caches
  if ((warm_newest)); then
    cat "${year_files[@]: -warm_newest}" > /dev/null
  fi
}

# Runs command number $1 once with its output in $2; sets micros.
run_timed() {
  local out=$2 status=0 t0
  command_of "$1"
  cd "$folder"
  if [[ -n $cold ]]; then empty_page_cache; fi
  now_micros
  t0=$micros_now
  "${argv[@]}" > "$out" || status=$?
  now_micros
  cd "$data"
  ((status == 0)) || fail "${names[$1]} exited with status $status"
  micros=$((micros_now - t0))
}

# Pinned from here on: the script itself, so that the commands it starts are
# pinned as they start, without a taskset of their own in their time.
if [[ -n $cpus ]]; then taskset -cp "$cpus" $$ > /dev/null || fail "taskset could not pin to $cpus"; fi

# With --throttle the script moves into a cgroup of its own, and every command
# it starts is born there: reads from the data's disk are limited for all alike.
if [[ -n $throttle ]]; then
  source_device=$(findmnt -no SOURCE --target "$data") || fail "no device holds $data"
  disk=$(lsblk -no PKNAME "$source_device" 2> /dev/null | head -n 1)
  [[ -n $disk ]] || disk=$(basename "$source_device")
  device=$(lsblk -dno MAJ:MIN "/dev/$disk" | tr -d ' ') || fail "no MAJ:MIN for /dev/$disk"
  iops=${throttle%:*}
  bps=${throttle#*:}
  if [[ -d /sys/fs/cgroup/blkio ]]; then
    cgroup_root=/sys/fs/cgroup/blkio
    cgroup=$cgroup_root/kestrum-compare-$$
    mkdir "$cgroup" || fail "cannot make the cgroup $cgroup"
    echo "$device $iops" > "$cgroup/blkio.throttle.read_iops_device"
    echo "$device $bps" > "$cgroup/blkio.throttle.read_bps_device"
  else
    cgroup_root=/sys/fs/cgroup
    grep -qw io "$cgroup_root/cgroup.controllers" 2> /dev/null || fail "no blkio or io controller"
    echo +io > "$cgroup_root/cgroup.subtree_control" 2> /dev/null || true
    cgroup=$cgroup_root/kestrum-compare-$$
    mkdir "$cgroup" || fail "cannot make the cgroup $cgroup"
    echo "$device riops=$iops rbps=$bps" > "$cgroup/io.max"
  fi
  echo $$ > "$cgroup/cgroup.procs" || fail "cannot move into the cgroup $cgroup"
  echo "== reads from /dev/$disk ($device) limited to $iops a second and $bps bytes a second"
fi

if [[ -z $cold ]]; then
  echo "== warming the page cache"
  for _ in 1 2; do cat "${year_files[@]}" INDEX.CSV > /dev/null; done
fi

echo "== $rounds rounds of ${count} commands, interleaved"
: > "$work/times"
for ((round = 1; round <= rounds; round++)); do
  # Each round starts one command later, so none always runs first.
  for ((k = 0; k < count; k++)); do
    i=$(((k + round - 1) % count))
    out=/dev/null
    case ${names[$i]} in
      kestrum) out=$work/kestrum.$round ;;
      "plain twin") out=$work/twin.$round ;;
      baseline) out=$work/baseline.$round ;;
      awk*) out=$work/awk.out ;;
    esac
    run_timed "$i" "$out"
    echo "$i $micros" >> "$work/times"
  done
  printf '   round %d done\n' "$round"
done

# The peak memory of each command, from one more run under `time`, untimed.
: > "$work/rss"
if [[ -n $time_bin ]]; then
  for ((i = 0; i < count; i++)); do
    command_of "$i"
    (cd "$folder" && "$time_bin" -f %M -o "$work/rss.one" "${argv[@]}" > /dev/null) ||
      fail "${names[$i]} failed under $time_bin"
    echo "$i $(tail -n 1 "$work/rss.one")" >> "$work/rss"
  done
fi

# The outputs: the same report in every round, and the same as the baseline's.
reference=$work/kestrum.1
[[ -s $reference ]] || fail "kestrum wrote no report"
for ((round = 2; round <= rounds; round++)); do
  cmp -s "$reference" "$work/kestrum.$round" ||
    fail "kestrum's report of round $round differs from round 1's: $(cmp "$reference" "$work/kestrum.$round" || true)"
  if [[ -n $twin ]]; then
    cmp -s "$work/twin.1" "$work/twin.$round" ||
      fail "the plain twin's report of round $round differs from round 1's"
  fi
done
if [[ -n $baseline ]]; then
  for ((round = 1; round <= rounds; round++)); do
    if ! cmp -s "$reference" "$work/baseline.$round"; then
      diff "$work/baseline.$round" "$reference" | head -n 10 >&2 || true
      fail "the baseline's report (round $round, <) differs from kestrum's (>)"
    fi
  done
fi
report_lines=$(wc -l < "$reference")
awk_differs=
if [[ -n $with_awk ]]; then awk_differs=$(diff "$reference" "$work/awk.out" | grep -c '^>' || true); fi

first_year=$((current_year - years + 1))
echo
if ((${#hostile[@]})); then
  echo "data set:   hostile shape $shape (make_hostile.py ${hostile[*]}), beside its plain twin"
else
  echo "data set:   $securities securities x $years years ($first_year-$current_year), $constituents constituents, seed $seed"
fi
echo "year files: $rows rows, $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB;" \
  "report: $report_lines lines"
echo "machine:    $available cores (nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
if [[ -n $cpus ]]; then
  echo "pinned:     CPUs $cpus (taskset)"
else
  echo "pinned:     no (all cores)"
fi
if [[ -n $cold ]]; then
  cache="page cache emptied before each command"
  if ((warm_newest)); then cache+=", then the newest $warm_newest year files read"; fi
else
  cache="page cache warm"
fi
if [[ -n $throttle ]]; then cache+="; reads limited to ${throttle%:*}/s and ${throttle#*:} B/s"; fi
echo "rounds:     $rounds, interleaved; wall time per command, $cache"
echo

# Median and minimum per command, and the ratios.
printf '%s\n' "${names[@]}" > "$work/names"
awk -v count="$count" -v bytes="$bytes" -v cold="$cold" '
  # kestrum against command number other. The two run one after the other in
  # every round: the ratio of each round holds when the machine speeds up or
  # slows down between rounds.
  function against(other, what,    list, r, lowest, highest) {
    printf "\nkestrum / %s (median wall time): %.3f\n", what, med[tool] / med[other]
    for (r = 1; r <= n[tool]; r++) {
      list[r] = t[tool, r] / t[other, r]
      if (r == 1 || list[r] < lowest) lowest = list[r]
      if (r == 1 || list[r] > highest) highest = list[r]
    }
    printf "kestrum / %s (median of the rounds, each its own ratio): %.3f (%.3f to %.3f)\n",
      what, median(list, n[tool]), lowest, highest
  }
  function median(list, n,    sorted, i, j, t) {
    for (i = 1; i <= n; i++) sorted[i] = list[i]
    for (i = 2; i <= n; i++)
      for (j = i; j > 1 && sorted[j - 1] > sorted[j]; j--) {
        t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t
      }
    return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
  }
  FNR == 1 { file++ }  # the names, the times, the peak memory
  file == 1 {
    name[FNR] = $0
    if ($0 == "kestrum") tool = FNR - 1
    if ($0 == "baseline") base = FNR - 1
    if ($0 == "plain twin") twin = FNR - 1
    if ($0 == "cat") cat = FNR - 1
    if ($0 == "read floor") floor = FNR - 1
    next
  }
  file == 3 {
    rss[$1] = $2 + 0
    next
  }
  {
    i = $1; n[i]++
    t[i, n[i]] = $2 / 1e6
  }
  END {
    printf "%-14s %10s %10s %10s %10s %10s %12s\n", "command", "median s", "min s", "x wc -l",
      "per round", "MB/s", "max RSS MB"
    for (i = 0; i < count; i++) {
      delete list
      low = -1
      for (r = 1; r <= n[i]; r++) {
        list[r] = t[i, r]
        if (low < 0 || t[i, r] < low) low = t[i, r]
      }
      med[i] = median(list, n[i])
      # Each round also has its own ratio to wc -l, which holds better when the
      # machine speeds up or slows down between rounds.
      delete list
      for (r = 1; r <= n[i]; r++) list[r] = t[i, r] / t[0, r]
      printf "%-14s %10.3f %10.3f %10.2f %10.2f %10.0f %12s\n", name[i + 1], med[i], low,
        med[i] / med[0], median(list, n[i]), bytes / 1e6 / med[i],
        (i in rss) ? sprintf("%.1f", rss[i] / 1024) : "-"
    }
    # From storage the floor is reading the bytes: cat one file after the
    # other, and one cat per file at once.
    if (cold != "") {
      against(cat, "cat")
      against(floor, "read floor")
    }
    if (twin != "") against(twin, "plain twin")
    if (base != "") against(base, "baseline")
  }' "$work/names" "$work/times" "$work/rss"

echo
if [[ -z $with_awk ]]; then
  :
elif ((awk_differs)); then
  echo "note: the awk report differs from kestrum's in $awk_differs of $report_lines lines (it is approximate)"
else
  echo "the awk report agrees with kestrum's on all $report_lines lines"
fi
same="kestrum's report was the same in all $rounds rounds"
if [[ -n $baseline ]]; then same+=", and the same as the baseline's"; fi
echo "$same"
