// The chunks that the row scanner's timings run on: an index of 500 constituents
// and one chunk of rows of a single shape:
//   turned away   rows of other securities, turned away on column 1
//   constituent   rows of a constituent, split and converted, each of another
//                 date than the row before
//   empty lines   LF alone
//   one character one character that names a constituent, then LF
//   by date       rows of the constituents, one date after the other as in the
//                 year files, with volumes that differ
#ifndef KESTRUM_BENCH_SCAN_SHAPES_H_
#define KESTRUM_BENCH_SCAN_SHAPES_H_

#include <cstdint>
#include <string>
#include <type_traits>

#include "index_definition.h"
#include "row_scanner.h"
#include "scan_copies.h"
#include "scan_kernels.h"

namespace kestrum::bench {

inline constexpr std::size_t kChunkBytes = 512 * 1024;

// The scan by one line with Kernel: for the native kernel, the library's copy in
// the build's instructions, the very code the tool runs; for another, the loop
// compiled in the timing's own file.
template <typename Kernel>
ScanFunction scanByOneLine() {
  if constexpr (std::is_same_v<Kernel, NativeKernel>) {
    return buildTargetScanCopy().oneLine;
  } else {
    return &scanRows<Kernel, OneLineWalk>;
  }
}
inline constexpr int kShapes = 5;

inline const IndexDefinition& scanDefinition() {
  static const IndexDefinition d = [] {
    IndexDefinition def;
    def.indexName = "IDX";
    def.startDate = 20000101;
    for (int i = 0; i < 500; ++i) {
      ConstituentEntry& entry = def.constituents.emplace_back();
      entry.name = std::to_string(i);
      entry.name.insert(entry.name.begin(), 'C');
      entry.weight = 1.5f;
    }
    def.constituents.push_back({"Q", 2});
    def.constituentCount = static_cast<std::uint16_t>(def.constituents.size());
    return def;
  }();
  return d;
}

// Rows of one kind, filling a chunk.
inline std::string rowsOfShape(int shape) {
  std::string text;
  for (int i = 0; text.size() + 128 < kChunkBytes; ++i) {
    if (shape == 2 || shape == 3) {
      text.append(shape == 2 ? "\n" : "Q\n");
      continue;
    }
    if (shape == 4) {
      const std::uint32_t spread = static_cast<std::uint32_t>(i) * 2654435761u;
      text.append("C");
      text.append(std::to_string(i % 500));
      text.append(",D,");
      text.append(std::to_string(20000103 + i / 500));
      text.append(",10.25,10.5,10.0,10.375,");
      text.append(std::to_string(2000 + spread % 5000000));
      text.append("\r\n");
      continue;
    }
    text.append(shape == 0 ? "S" : "C");
    text.append(std::to_string(shape == 0 ? i % 3000 : i % 500));
    text.append(",D,");
    text.append(std::to_string(20000103 + i % 20));
    text.append(",10.25,10.5,10.0,10.375,12345\r\n");
  }
  return text;
}

inline const char* shapeLabel(std::int64_t shape) {
  static const char* const kLabels[kShapes] = {"turned away", "constituent", "empty lines",
                                               "one character", "by date"};
  return kLabels[shape];
}

}  // namespace kestrum::bench

#endif  // KESTRUM_BENCH_SCAN_SHAPES_H_
