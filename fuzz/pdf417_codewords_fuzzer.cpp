// Feeds arbitrary codeword grids to the PDF417 codeword decoding: row
// indicators, row alignment, Reed-Solomon correction and the compaction
// modes. The first bytes give the grid's shape and error level; the rest
// are the edge codes of the cells (and, read again, plain codeword values
// for the compaction decoder alone).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "barcodes/pdf417reader/CodewordDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pdf417reader;
  if (size < 3) return 0;
  const int rows = 1 + data[0] % 90;
  const int columns = 1 + data[1] % 34;
  const int level = data[2] % 9;
  data += 3;
  size -= 3;
  std::vector<EdgeCode> codes(static_cast<size_t>(rows) * static_cast<size_t>(columns), 0);
  for (size_t i = 0; i < codes.size() && (i + 1) * 4 <= size; ++i) std::memcpy(&codes[i], data + i * 4, 4);

  PDF417Decoder& d = PDF417Decoder::instance();
  std::vector<EdgeCode> left, right;
  for (size_t i = 0; i < codes.size(); i += static_cast<size_t>(columns)) left.push_back(codes[i]);
  for (size_t i = static_cast<size_t>(columns) - 1; i < codes.size(); i += static_cast<size_t>(columns))
    right.push_back(codes[i]);
  int c = 0, r = 0, l = 0;
  d.analyseRowIndicators(left, &c, &r, &l, 1);
  d.analyseRowIndicators(right, &c, &r, &l, 0);
  d.gridRows = static_cast<uint64_t>(rows);
  d.gridColumns = static_cast<uint64_t>(columns);
  d.errorLevel = level;
  d.allocateSegments();
  d.decodeCodewords(codes, d.result);
  PDF417Decoder::segmentBytes(d.result);
  d.freeSegments();

  // The same bytes as codeword values (0 to 928, or an erasure), the first
  // one the symbol's length.
  std::vector<int> values;
  for (size_t i = 0; i + 1 < size && values.size() < 2800; i += 2) {
    const int v = (data[i] | data[i + 1] << 8) % 930;
    values.push_back(v == 929 ? kErasedCodeword : v);
  }
  if (values.empty()) return 0;
  d.allocateSegments();
  d.decodeCompaction(values, static_cast<int>(values.size()), d.result);
  d.result.bcCountModule = d.segmentCount;
  PDF417Decoder::segmentBytes(d.result);
  d.freeSegments();
  return 0;
}
