// The row scanner's time per row with the native and the scalar kernel, for the
// builds that have no Google Benchmark (a cross build run under an emulator):
// the shapes of scan_bench (scan_shapes.h), each scanned over and over for a
// while, a few rounds a kernel in turn; the median round is printed. Opt-in with
// -DKESTRUM_SCAN_TIMING=ON; not a test.
//
//   qemu-aarch64 -L /usr/aarch64-linux-gnu build/aarch64/bench/scan_timing [SECONDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "row_scanner.h"
#include "scan_kernels.h"
#include "scan_shapes.h"

namespace kestrum::bench {
namespace {

constexpr int kRounds = 5;

// Nanoseconds per line of one round of at least `seconds`.
template <typename Kernel>
double roundOf(const std::string& rows, std::size_t lines, double seconds) {
  const NameTable names(scanDefinition());
  const ScanFunction scan = scanByOneLine<Kernel>();
  std::vector<char> buffer(rows.size() + SCAN_PADDING);
  ScannedRows out;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::duration<double> spent{0};
  std::size_t scans = 0;
  for (; spent.count() < seconds; ++scans) {
    std::memcpy(buffer.data(), rows.data(), rows.size());  // the scan writes the bytes
    std::size_t rare = 0;
    scan({scanDefinition(), names}, buffer.data(), rows.size(), out, SIZE_MAX, rare);
    if (out.days.size() + out.rows.size() > lines) std::abort();  // keeps the scan
    out.clear();
    spent = std::chrono::steady_clock::now() - start;
  }
  return spent.count() * 1e9 / static_cast<double>(scans * lines);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace
}  // namespace kestrum::bench

int main(int argc, char** argv) {
  using namespace kestrum;
  using namespace kestrum::bench;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0.2;
  std::printf("%-14s %12s %12s %8s\n", "shape", "native ns", "scalar ns", "ratio");
  for (int shape = 0; shape < kShapes; ++shape) {
    const std::string rows = rowsOfShape(shape);
    const auto lines = static_cast<std::size_t>(std::count(rows.begin(), rows.end(), '\n'));
    std::vector<double> native, scalar;
    for (int round = 0; round < kRounds; ++round) {
      native.push_back(roundOf<NativeKernel>(rows, lines, seconds));
      scalar.push_back(roundOf<ScalarKernel>(rows, lines, seconds));
    }
    const double n = median(native), s = median(scalar);
    std::printf("%-14s %12.2f %12.2f %8.3f\n", shapeLabel(shape), n, s, n / s);
  }
  return 0;
}
