// The OCR-B reference symbols: "OCRBEXT.dat" read into three tables indexed
// by character code, sub-font and variant.
//
// File layout (little-endian): a signed 32-bit record count N > 0, then N
// records of 844 bytes: code (0 = skipped), sub-font, variant, a reserved
// byte and 35 rows of 24 grey pixels, top row first. Bytes after the last
// record are ignored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace dravlik {

inline constexpr int kMaxReferenceCode = 90;
inline constexpr size_t kRecordSize = 844;
inline constexpr int kRecordRows = 35;
inline constexpr int kRecordColumns = 24;
inline constexpr int kFullColumns = 22;
inline constexpr int kReducedColumns = 11;
inline constexpr int kReducedRows = 17;

// Per code a list of sub-fonts, per sub-font a list of variants. A code with
// S sub-fonts has S + 1 entries (the last without variants); a sub-font with
// V + 1 variants has V + 2 entries (the last image empty). An empty list or
// an empty image ends a scan.
template <class T>
using SymbolTable = std::array<std::vector<std::vector<T>>, kMaxReferenceCode + 1>;

struct ReferenceTables {
  SymbolTable<cv::Mat> full;      // 22 columns by 35 rows
  SymbolTable<cv::Mat> reduced;   // 11 columns by 17 rows
  SymbolTable<int32_t> scores;    // last distance computed per reference

  // True when the code has at least one sub-font whose variant list exists.
  bool HasReferences(int code) const;
};

// Reads the file's bytes into the tables. 0 on success; -1 when the count is
// not positive or the bytes hold fewer records than it says (the tables are
// then left as they were). Records with a code above 90, or whose sub-font or
// variant lies outside the sizes counted for their code, are skipped. Lists
// that already have entries keep their size; their images are replaced.
int LoadReferenceSymbols(std::string_view bytes, ReferenceTables& tables);

}  // namespace dravlik
