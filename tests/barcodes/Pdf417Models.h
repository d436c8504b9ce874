// The PDF417 reader's two trained models, loaded from the data folder into
// the reader's process-wide detectors, for tests that read real pages.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <TestPaths.h>
#include "barcodes/pdf417reader/Components.h"
#include "barcodes/pdf417reader/Detection.h"

namespace barcode_test {

inline void LoadPdf417Models() {
  using namespace pdf417reader;
  const auto read = [](const char* name) {
    std::ifstream in(std::filesystem::path(TAVRIN_DATA_DIR) / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  };
  componentSorter() = std::make_unique<ConnectedComponentsSorter>();
  componentSorter()->loadFromBytes(read("PDF417CC.dat"));
  modelDetector().trees.clear();
  modelDetector().loadFromBytes(read("PDF417SP.dat"));
}

}  // namespace barcode_test
