# Writes a small, deterministic year file for the sample index: the index KX5, its
# four constituents and one security outside it, on three days of each quarter.
# Usage: awk -v year=2025 -f make_sample.awk > 2025.PRN
function rand31() { seed = (seed * 16807) % 2147483647; return seed }  # exact in doubles
function between(lo, hi) { return lo + (rand31() % 1000000) / 1000000 * (hi - lo) }
function row(name, date, open, shut, volume) {
  high = (open > shut ? open : shut) * 1.01
  low = (open < shut ? open : shut) * 0.99
  printf "%s,D,%s,%.2f,%.2f,%.2f,%.2f,%d\r\n", name, date, open, high, low, shut, volume
}
BEGIN {
  seed = year * 7919
  split("ALPHA BRAVO CHARLIE DELTA OUTSIDE", names, " ")
  level = 1000 + (year % 100) * 10
  for (month = 1; month <= 12; month += 3) {
    for (day = 2; day <= 4; day++) {
      date = sprintf("%04d%02d%02d", year, month, day)
      previous = level
      level = previous * between(0.97, 1.03)
      # Index rows: column 5 is the close, column 6 the previous close, 7 the value.
      printf "KX5,D,%s,%.2f,%.2f,%.2f,%.2f,0\r\n", date, level, level, previous, level
      for (i = 1; i <= 5; i++) {
        price = 20 + i * 7
        row(names[i], date, price, price * between(0.95, 1.05), int(between(5000, 90000)))
      }
    }
  }
}
