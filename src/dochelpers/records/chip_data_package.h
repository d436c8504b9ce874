// The files read from a chip, packed into one DER structure when a chip
// session closes.
//
// SEQUENCE { INTEGER 1, SEQUENCE { [n] file bytes ... } } with n = 1..16 for
// the data groups DG1..DG16 and n = 0 for the security object, one element
// per file in the order of the session's file list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the package reads of one chip file record of the session.
struct ChipPackageFile {
  int32_t fileType;     // 1..16 = DG1..DG16, 21 = security object, others left out
  uint32_t dataLength;
  const uint8_t* data;
};

// What the package reads of the session's current application: its kind
// (only kind 1, the document application, is packed) and its file list.
struct ChipPackageApplication {
  int32_t kind;
  const ChipPackageFile* const* files;  // null when the application has no file list
  uint32_t fileCount;
};

inline constexpr int32_t kChipApplicationDocument = 1;
inline constexpr int32_t kChipFileSecurityObject = 21;

// Builds the package of the current application (null when none is selected)
// into `out`; `out` is left as it was without a document application with a
// file list.
void BuildChipDataPackage(const ChipPackageApplication* currentApplication, std::string& out);
// The package as bytes (empty when there is none).
void ChipDataPackageBytes(const ChipPackageApplication* currentApplication, std::vector<uint8_t>& out);
