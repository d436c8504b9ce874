/*
 * Holds the fixed tables that tie a check's index to its type bit, its filter name and its module
 * commands. The dispatcher's constructor takes its index table and known mask from here,
 * checkAuthFilters walks the filter names, and the reset and parameter lists are called in the
 * order written. The tables handed out by reference are built on first use and never change
 * afterwards, so threads can read them together.
 */
#include "authenticity/dispatcher/CheckTable.h"

#include <utility>

namespace authenticity {

// Each row's index equals its position, and each type is a single bit of its own. A null filter
// name keeps the row out of filterNameTable, so no filter can switch that check off. Index 11 has
// a type but no command.
const std::array<CheckIndexEntry, kCheckIndexCount>& checkIndexTable() {
  static const std::array<CheckIndexEntry, kCheckIndexCount> table = {{
      {0, 0x2, "IR_B900", "checkIRB900", {2000}},
      {1, 0x10000, "BarcodeFormatCheck", "checkBarcodeFormat", {1102}},
      {2, 0x40, "OCRSecurityText", "checkSecurityText", {656, 659}},
      {3, 0x1, "UV_Luminescence", "checkUVLuminiscence", {800}},
      {4, 0x8, "Axial_Protection", "checkAxial", {1200}},
      {5, 0x20, "IR_Visibility", "checkIRVisibility", {700}},
      {6, 0x2000, "Photo_Area", "checkPhotoArea", {1631}},
      {7, 0x10, "UV_Fibers", "checkFibers", {1800}},
      {8, 0x4, "Image_Pattern", "checkImagePatterns", {900}},
      {9, 0x80, "IPI", "checkIPI", {1703}},
      {10, 0x200, "Photo_Embed_Type", "checkPhotoEmbedding", {1600}},
      {11, 0x800, "IR_Luminescence", nullptr, {}},
      {12, 0x80000, "Holograms_Detection", nullptr, {2650}},
      {13, 0x40000, "Letter_Screen", "checkLetterScreen", {1821}},
      {14, 0x20000, "Kinegram", "checkKinegram", {13551}},
      {15, 0x800000, "MRZ", "checkExtMRZ", {14402}},
      {16, 0x400000, "OCR", "checkExtOCR", {319}},
      {17, 0x200000, "Liveness", "checkLiveness", {14803}},
      {18, 0x1000000, "Encrypted_IPI", "checkEncryptedIPI", {1824}},
  }};
  return table;
}

uint64_t knownTypesMask() {
  uint64_t mask = 0;
  for (const CheckIndexEntry& e : checkIndexTable()) mask |= signExtendType(e.type);
  return mask | kStatusOnlyBits;
}

// Repeats the commands of checkIndexTable, so a command changed in one must be changed in the
// other.
std::multimap<int, int32_t> buildCommandTable() {
  static const std::pair<int, int32_t> entries[] = {
      {4, 1200}, {1, 1102}, {2, 656},   {2, 659},   {14, 13551}, {7, 1800}, {9, 1703},
      {5, 700},  {6, 1631}, {10, 1600}, {0, 2000},  {12, 2650},  {8, 900},  {3, 800},
      {13, 1821}, {15, 14402}, {16, 319}, {17, 14803}, {18, 1824},
  };
  std::multimap<int, int32_t> table;
  for (const auto& e : entries) table.insert(e);
  return table;
}

// Equal keys keep their insertion order, so index 2 gives 656, then 659. An index without
// commands, such as 11, gives an empty list.
std::vector<int32_t> commandsOfCheckIndex(const std::multimap<int, int32_t>& table, int index) {
  std::vector<int32_t> commands;
  auto range = table.equal_range(index);
  for (auto it = range.first; it != range.second; ++it) commands.push_back(it->second);
  return commands;
}

const std::map<std::string, uint32_t>& filterNameTable() {
  static const std::map<std::string, uint32_t> table = [] {
    std::map<std::string, uint32_t> t;
    for (const CheckIndexEntry& e : checkIndexTable())
      if (e.filterName) t.emplace(e.filterName, e.type);
    // These three names have no row in checkIndexTable and are added by hand.
    t.emplace("checkPhotoComparison", 0x8000);
    t.emplace("checkFingerprintComparison", 0x100000);
    t.emplace("checkStatusOnly", kTypeStatusOnly);
    return t;
  }();
  return table;
}

// Sent before the checks of each page as well as on a reset command, so no module carries results
// over from the page before.
const std::vector<int32_t>& resetCommands() {
  static const std::vector<int32_t> commands = {1202, 1802, 1701, 702, 2002, 914, 802};
  return commands;
}

const std::vector<int32_t>& parameterCommands() {
  static const std::vector<int32_t> commands = {1201, 2280, 1801, 1700, 701,  1601,  1630,
                                                2651, 2001, 801,  1820, 650, 13550, 14400};
  return commands;
}

}  // namespace authenticity
