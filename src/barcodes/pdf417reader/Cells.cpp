/*
 * Builds the codeword lookup tables once per process and turns measured edge codes into codeword
 * values. A 17-bit pattern becomes run lengths, neighbouring runs are summed into six distances,
 * and these are packed into an edge code that keys one table per cluster. The cluster is computed
 * from the code itself, so a lookup probes a single table even when the caller names no cluster.
 */
#include "barcodes/pdf417reader/Cells.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace pdf417reader {

namespace {

constexpr uint32_t kClusterPatterns[3][kCodewordCount] = {
#include "barcodes/pdf417reader/ClusterPatterns.inc"
};

}  // namespace

EdgeCode makeEdgeCode(const std::array<int, 6>& e) {
  EdgeCode code = 0;
  for (int v : e) code = (code << 4) | (v & 0xF);
  return code;
}

int edgeCodeCluster(EdgeCode code) {
  const int e1 = (code >> 20) & 0xF, e2 = (code >> 16) & 0xF;
  const int e5 = (code >> 4) & 0xF, e6 = code & 0xF;
  return (((e1 - e2 + e5 - e6 + 9) % 9 + 9) % 9) / 3;
}

EdgeCode edgeCodeOfPattern(uint32_t pattern) {
  std::vector<int> runs;
  int previous = -1;
  for (int bit = 16; bit >= 0; --bit) {
    const int b = (pattern >> bit) & 1;
    if (b == previous) {
      ++runs.back();
    } else {
      runs.push_back(1);
      previous = b;
    }
  }
  if (runs.size() != 8 || ((pattern >> 16) & 1) == 0) return -1;
  std::array<int, 6> e{};
  // Runs of 3, 1, 1, 1, 1, 1, 3, 6 modules give the distances 4, 2, 2, 2, 2, 4 and so the code
  // 0x422224, whose cluster is 0.
  for (int i = 0; i < 6; ++i) e[i] = runs[i] + runs[i + 1];
  return makeEdgeCode(e);
}

PDF_Bits::PDF_Bits() {
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < kCodewordCount; ++v) {
      patterns[c][v] = kClusterPatterns[c][v];
      edgeCodes[c][v] = edgeCodeOfPattern(patterns[c][v]);
      lookup[c].emplace(edgeCodes[c][v], v);  // the first value wins
    }
    for (const auto& [code, value] : lookup[c]) {
      if (code == -1) continue;  // never looked up
      uint32_t i = slotOf(code);
      while (hashed[size_t(c)][i].code != -1) i = (i + 1) & (kHashSlots - 1);
      hashed[size_t(c)][i] = Slot{code, value};
    }
  }
}

const PDF_Bits& PDF_Bits::instance() {
  static std::once_flag once;
  static const PDF_Bits* bits = nullptr;
  std::call_once(once, [] { bits = new PDF_Bits(); });
  return *bits;
}

int codewordOfEdgeCode(EdgeCode code, int cluster) {
  if (code == -1) return -1;
  const int own = edgeCodeCluster(code);
  if (cluster != -1 && cluster != own) return -1;
  static const PDF_Bits& bits = PDF_Bits::instance();
  const auto& table = bits.hashed[size_t(own)];
  // The loop ends because a table holds at most 929 codes in 2048 slots, so probing meets an empty
  // slot.
  for (uint32_t i = PDF_Bits::slotOf(code);; i = (i + 1) & (PDF_Bits::kHashSlots - 1)) {
    const PDF_Bits::Slot& slot = table[i];
    if (slot.code == code) return slot.value;
    if (slot.code == -1) return -1;
  }
}

}  // namespace pdf417reader
