// Codeword patterns of the three PDF417 clusters and the edge codes the cell
// reader measures: six edge-to-similar-edge distances of a codeword in
// modules, which identify the codeword within its cluster.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>

namespace pdf417reader {

// E1 in bits 20-23 down to E6 in bits 0-3; -1 means no code, 0 is never a
// valid code and serves as an erasure.
using EdgeCode = int32_t;

inline constexpr int kCodewordCount = 929;

// Packs six distances (each 0-15) into an edge code.
EdgeCode makeEdgeCode(const std::array<int, 6>& e);
// ((E1 - E2 + E5 - E6 + 9) mod 9) / 3: 0, 1, 2 for clusters 0, 3, 6.
int edgeCodeCluster(EdgeCode code);
// Edge code of a 17-bit pattern (module 1 in bit 16, 1 = bar); -1 unless the
// pattern has exactly four bars and four spaces starting with a bar.
EdgeCode edgeCodeOfPattern(uint32_t pattern);

// Process-wide codeword tables, built once.
class PDF_Bits {
 public:
  static const PDF_Bits& instance();

  std::array<std::array<uint32_t, kCodewordCount>, 3> patterns{};
  std::array<std::array<EdgeCode, kCodewordCount>, 3> edgeCodes{};
  std::array<std::map<EdgeCode, int>, 3> lookup;
  // The same lookups hashed (open addressing, the next slot on a
  // collision, an empty slot holds the code -1): the cell reader's lookup,
  // one or two probes where a binary search takes ten unforeseeable
  // steps.
  static constexpr uint32_t kHashSlots = 2048;
  struct Slot {
    EdgeCode code = -1;
    int value = -1;
  };
  std::array<std::array<Slot, kHashSlots>, 3> hashed{};
  static uint32_t slotOf(EdgeCode code) { return (uint32_t(code) * 2654435761u) >> 21; }

 private:
  PDF_Bits();
};

// Codeword value 0..928 of `code`, or -1: for the code -1, for a code of
// another cluster than `cluster` (unless `cluster` is -1), or an unknown code.
int codewordOfEdgeCode(EdgeCode code, int cluster);

}  // namespace pdf417reader
