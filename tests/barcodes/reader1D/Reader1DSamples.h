// The public 1D sample images of tests/data/barcodes1d (see the README and
// LICENSE there) and the reading of one image by the 1D reader module as an
// unknown document.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "barcodes/reader1D/CReader1D.h"
#include "imaging/ImageOperations.h"

namespace reader1d_samples {

namespace fs = std::filesystem;

inline const fs::path& DataDir() {
  static const fs::path dir = fs::path(TAVRIN_TEST_DATA_DIR) / "barcodes1d";
  return dir;
}

inline const std::vector<std::string>& CodeFolders() {
  static const std::vector<std::string> folders = {"code128-1", "code39-1", "code93-1", "codabar-1", "ean13-1",
                                                   "ean8-1",    "itf-1",    "upca-1",   "upce-1"};
  return folders;
}

struct Sample {
  fs::path image;
  std::string expected;  // empty for images without a barcode
};

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  std::string t = s.str();
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t;
}

// The images of a folder (png, jpg, webp), sorted, with their expected texts.
inline std::vector<Sample> Samples(const std::string& folder) {
  std::vector<Sample> out;
  for (const auto& entry : fs::directory_iterator(DataDir() / folder)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".png" && ext != ".jpg" && ext != ".webp") continue;
    fs::path txt = entry.path();
    txt.replace_extension(".txt");
    out.push_back({entry.path(), fs::exists(txt) ? ReadText(txt) : std::string()});
  }
  std::sort(out.begin(), out.end(), [](const Sample& a, const Sample& b) { return a.image < b.image; });
  return out;
}

// The expanded UPC-A form of an 8-digit UPC-E text (number system, six
// digits, check digit); empty for anything else.
inline std::string ExpandUpcE(const std::string& t) {
  if (t.size() != 8 || t.find_first_not_of("0123456789") != std::string::npos) return {};
  const std::string d = t.substr(1, 6);
  std::string manufacturer, product;
  switch (d[5]) {
    case '0': case '1': case '2': manufacturer = d.substr(0, 2) + d[5] + "00"; product = "00" + d.substr(2, 3); break;
    case '3': manufacturer = d.substr(0, 3) + "00"; product = "000" + d.substr(3, 2); break;
    case '4': manufacturer = d.substr(0, 4) + "0"; product = "0000" + d.substr(4, 1); break;
    default: manufacturer = d.substr(0, 5); product = "0000" + d.substr(5, 1); break;
  }
  return t.substr(0, 1) + manufacturer + product + t.substr(7, 1);
}

// Whether a text read here is the expected text of the samples, which write
// some codes in other equivalent forms: Codabar with its start and stop
// characters, UPC-A as 13 digits with a leading 0, UPC-E expanded to 13
// digits. Code 128 texts with function characters are not compared (the
// samples write them as one marker character); `comparable` is cleared then.
inline bool SameCode(const std::string& read, const std::string& expected, bool& comparable) {
  comparable = expected.find("\xC3\xB3") == std::string::npos;
  if (!comparable) return true;
  if (read == expected) return true;
  const std::string guards = "ABCDTNabcdtn*E";
  if (expected.size() >= 2 && guards.find(expected.front()) != std::string::npos &&
      guards.find(expected.back()) != std::string::npos && expected.substr(1, expected.size() - 2) == read)
    return true;
  if (expected.size() == 13 && expected[0] == '0' && expected.substr(1) == read) return true;
  const std::string upcA = ExpandUpcE(read);
  return !upcA.empty() && expected.size() == 13 && expected == "0" + upcA;
}

// A decoded image file as a White_Full raw image container. The image blocks
// belong to the imaging library's allocation registry.
struct LoadedImage {
  explicit LoadedImage(const fs::path& path) {
    const std::string narrow = path.string();
    const std::u16string wide(narrow.begin(), narrow.end());
    ok = imaging::LoadImageFile(wide, &container, false, true) == 0 && container.buffer != nullptr;
    container.light = 6;
  }
  LoadedImage(const LoadedImage&) = delete;
  LoadedImage& operator=(const LoadedImage&) = delete;
  TResultContainer container{};
  bool ok = false;
};

// The texts 2251 returns for a loaded image.
inline std::vector<std::string> ReadTexts(reader1D::CReader1D& module, LoadedImage& image) {
  std::vector<std::string> texts;
  TResultContainerList list{1, &image.container};
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  module.process(2251, &list, nullptr, &out, &text);
  for (uint32_t i = 0; i < module.readBarcodes.nFields; ++i) {
    const TDocBarCodeField& f = module.readBarcodes.pArrayFields[i];
    if (f.bcCodeResult == 0 && f.bcDataModule != nullptr && f.bcCountModule > 0)
      texts.emplace_back(reinterpret_cast<const char*>(f.bcDataModule[0].mData), f.bcDataModule[0].mLength);
  }
  return texts;
}

}  // namespace reader1d_samples
