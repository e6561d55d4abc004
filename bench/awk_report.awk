# The daily report in awk, as a speed baseline for kestrum: one pass over the year
# files, in double precision. It agrees with kestrum on ordinary data but is not
# exact: weights and figures are not rounded to single precision, empty fields are
# not skipped, and long lines are not cut into pieces.
#
#   mawk -f awk_report.awk INDEX.CSV 2017.PRN 2018.PRN ... > report.txt
#
# Every constituent row on or after the start date is taken into the minimum of
# its date, whether or not the index has a row for that date yet; the report at
# the end picks the dates of the index rows, so one pass is enough.
BEGIN {
  FS = ","
  INITIAL_MAX = 900000000
}

# INDEX.CSV: the header, then as many constituent lines as it announces.
FILENAME == ARGV[1] {
  if (FNR == 1) {
    index_name = $1
    wanted = $2 + 0
    start = $3 + 0
  } else if (FNR - 1 <= wanted && !($1 in weight)) {
    weight[$1] = $2 + 0  # the first line of a name counts
  }
  next
}

$1 == index_name {
  date = $3 + 0
  if (date >= start) {
    days++
    day_date[days] = date
    day_value[days] = $7 + 0
    day_change[days] = ($6 + 0 == 0) ? 0 : 100 * $5 / $6 - 100
  }
}

$1 in weight {
  date = $3 + 0
  if (date < start) next
  count[date]++
  w = weight[$1]
  if (w == 0 || NF < 8) next
  q = $8 / w
  if (!(date in least) || q < least[date]) {
    least[date] = q
    limit[date] = $1
  }
}

END {
  for (d = 1; d <= days; d++) {
    date = day_date[d]
    # A date given by two index rows: its counts show on the first only.
    if (date in shown) {
      printf "%8d %8.2f %8.2f %9d %-10s %5d\r\n", date, day_value[d], day_change[d], INITIAL_MAX, "", 0
      continue
    }
    shown[date] = 1
    q = INITIAL_MAX
    name = ""
    if (date in least && least[date] < INITIAL_MAX) {
      q = least[date]
      name = limit[date]
    }
    printf "%8d %8.2f %8.2f %9d %-10s %5d\r\n", date, day_value[d], day_change[d], int(q), name, count[date] + 0
  }
}
