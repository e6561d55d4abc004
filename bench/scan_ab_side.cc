// One side of bench/scan_ab.sh: the row scanner of one source tree, which the
// script compiles twice, each tree under a namespace of its own
// (-Dkestrum=kestrum_old, -Dkestrum=kestrum_new) and with SCAN_AB_SIDE set to
// old or new, so that both scanners live in one program and take turns pass by
// pass (scan_ab_main.cc).
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "index_definition.h"
#include "input.h"
#include "native_platform.h"
#if __has_include("chunk_scanner.h")
#include "chunk_scanner.h"
#include "scan_kernel.h"
#define SCAN_AB_CHUNK_SCANNER 1
#else  // a tree from before the copies of the scan's loop had a file each
#include "row_scanner.h"
#endif

#ifndef SCAN_AB_SIDE
#error "SCAN_AB_SIDE must be old or new"
#endif
#define SCAN_AB_JOIN2(a, b) a##_##b
#define SCAN_AB_JOIN(a, b) SCAN_AB_JOIN2(a, b)
#define SCAN_AB_NAME(name) SCAN_AB_JOIN(SCAN_AB_SIDE, name)

namespace {

using namespace kestrum;

constexpr std::size_t kBlockBytes = 512 * 1024;  // as one processor reads

struct Side {
  IndexDefinition definition;
  std::unique_ptr<NameTable> names;
  std::string bytes;                                        // the year files, one after the other
  std::vector<std::pair<std::size_t, std::size_t>> blocks;  // offset and size, cut after an LF
  std::vector<char> buffer;
  ScannedRows out;
};

std::string fileBytes(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

}  // namespace

// Reads dir/INDEX.CSV and the year files named in years (separated by commas).
// Null when the index definition cannot be read.
extern "C" void* SCAN_AB_NAME(setUp)(const char* dir, const char* years) {
  auto side = std::make_unique<Side>();
  std::unique_ptr<Platform> platform = makeNativePlatform();
  {
    std::unique_ptr<TextFile> file = openTextFile(*platform, std::string(dir) + "/INDEX.CSV");
    if (!file) return nullptr;
    LineBuffer line;
    FieldSplitter fields;
    readIndexDefinition(*file, line, fields, side->definition);
  }
  side->names = std::make_unique<NameTable>(side->definition);
  std::stringstream list(years);
  for (std::string year; std::getline(list, year, ',');) {
    side->bytes += fileBytes(std::string(dir) + "/" + year);
  }
  const std::string& bytes = side->bytes;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = std::min(at + kBlockBytes, bytes.size());
    if (end < bytes.size()) {
      const std::size_t lf = bytes.rfind('\n', end - 1);
      end = lf != std::string::npos && lf >= at ? lf + 1 : end;
    }
    side->blocks.emplace_back(at, end - at);
    at = end;
  }
  side->buffer.resize(kBlockBytes + SCAN_PADDING);
  return side.release();
}

// One pass over the blocks: each copied into the buffer (the scan writes it) and
// scanned by a fresh scanner. Returns the seconds of the scans alone; sets
// rowsSeen to a checksum of what they gave, the same for two scanners that agree.
// walk: 0 chosen by the lines, as the tool does; 1 by one line; 2 by two.
extern "C" double SCAN_AB_NAME(pass)(void* opaque, int walk, unsigned long long* rowsSeen) {
  Side& side = *static_cast<Side*>(opaque);
  const LineWalk first = walk == 1 ? LineWalk::kOneLine : LineWalk::kTwoLines;
#ifndef SCAN_AB_CHUNK_SCANNER
  ScanLoop loop;
  loop.walkByTheLines = walk == 0;
  loop.walk = first;
#endif
  double seconds = 0;
  unsigned long long sum = 0;
  for (const auto& [at, size] : side.blocks) {
    std::memcpy(side.buffer.data(), side.bytes.data() + at, size);
    const auto start = std::chrono::steady_clock::now();
#ifdef SCAN_AB_CHUNK_SCANNER
    ChunkScanner({side.definition, *side.names}, first, fastestScanCopy(), walk == 0)
        .scan(side.buffer.data(), size, side.out);
#else
    RowScanner<NativeKernel>(side.definition, *side.names, true, loop)
        .scan(side.buffer.data(), size, side.out);
#endif
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const ConstituentRow& row : side.out.rows) sum = sum * 31 + row.date + row.rows;
    sum = sum * 31 + side.out.days.size();
    side.out.clear();
  }
  *rowsSeen = sum;
  return seconds;
}
