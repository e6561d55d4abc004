// The two scanners of bench/scan_ab.sh in turns: each round scans the same
// year files with both, in alternating order, and the round's own new / old
// ratio is kept. Rounds last milliseconds, so the machine's drift, which moves
// whole runs far more than a change to the scanner does, hardly reaches the
// ratio within one.
//
//   scan_ab DIR YEARS ROUNDS WALK
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" void* old_setUp(const char* dir, const char* years);
extern "C" double old_pass(void* side, int walk, unsigned long long* rowsSeen);
extern "C" void* new_setUp(const char* dir, const char* years);
extern "C" double new_pass(void* side, int walk, unsigned long long* rowsSeen);

namespace {

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: scan_ab DIR YEARS ROUNDS WALK\n");
    return 2;
  }
  const int rounds = std::atoi(argv[3]), walk = std::atoi(argv[4]);
  void* oldSide = old_setUp(argv[1], argv[2]);
  void* newSide = new_setUp(argv[1], argv[2]);
  if (!oldSide || !newSide || rounds < 1) {
    std::fprintf(stderr, "scan_ab: cannot read %s/INDEX.CSV\n", argv[1]);
    return 2;
  }
  std::vector<double> olds, news, ratios;
  unsigned long long oldRows = 0, newRows = 0;
  bool agree = true;
  old_pass(oldSide, walk, &oldRows);  // a pass each to warm the caches, not counted
  new_pass(newSide, walk, &newRows);
  for (int i = 0; i < rounds; ++i) {
    double o, n;
    if (i % 2 == 0) {
      o = old_pass(oldSide, walk, &oldRows);
      n = new_pass(newSide, walk, &newRows);
    } else {
      n = new_pass(newSide, walk, &newRows);
      o = old_pass(oldSide, walk, &oldRows);
    }
    agree = agree && oldRows == newRows;
    olds.push_back(o);
    news.push_back(n);
    ratios.push_back(n / o);
  }
  std::printf("old: median %.3f ms, least %.3f ms\n", quantile(olds, 0.5) * 1e3,
              quantile(olds, 0) * 1e3);
  std::printf("new: median %.3f ms, least %.3f ms\n", quantile(news, 0.5) * 1e3,
              quantile(news, 0) * 1e3);
  std::printf("new / old: median of the rounds' ratios %.4f (quartiles %.4f-%.4f), %d rounds\n",
              quantile(ratios, 0.5), quantile(ratios, 0.25), quantile(ratios, 0.75), rounds);
  if (!agree) {
    std::printf("the two scanners gave different rows\n");
    return 1;
  }
  return 0;
}
