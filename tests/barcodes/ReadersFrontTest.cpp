// The barcode front module with the real reader modules behind it (PDF417,
// linear codes, 2D codes, JAB Code) on public images: every list a reader
// hands out is copied by the front module, and the front module's output is
// copied again as a host request's answer is; each copy must hold the same
// fields and bytes as what it was copied from, and release cleanly. Every
// barcode list read is also written to JSON, read back and copied: the copy
// equals the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "barcodes/CBarcodes.h"
#include "barcodes/JabcodeReader.h"
#include "barcodes/codes2d/CCodes2D.h"
#include "barcodes/pdf417reader/BarcodeManager.h"
#include "barcodes/pdf417reader/Components.h"
#include "barcodes/pdf417reader/Detection.h"
#include "barcodes/reader1D/CReader1D.h"
#include "imaging/ImageOperations.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/container_copy.h"
#include "results/json/container_json.h"
#include "results/records/barcode_records.h"
#include "barcodes/Pdf417Models.h"

namespace fs = std::filesystem;

namespace {

const fs::path kData = fs::path(TAVRIN_TEST_DATA_DIR);

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A decoded image file as a White_Full raw image container.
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

std::vector<fs::path> ImagesIn(const fs::path& folder) {
  std::vector<fs::path> images;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".png" || ext == ".webp" || ext == ".jpg") images.push_back(entry.path());
  }
  std::sort(images.begin(), images.end());
  return images;
}

std::string ModuleBytes(const TBarCodeModule& m) {
  return m.mData && m.mLength > 0 ? std::string(reinterpret_cast<const char*>(m.mData), size_t(m.mLength))
                                  : std::string();
}

// The two lists hold the same fields, modules and bytes.
void ExpectSameList(const TDocBarCodeInfo& a, const TDocBarCodeInfo& b, const std::string& where) {
  ASSERT_EQ(a.nFields, b.nFields) << where;
  for (uint32_t i = 0; i < a.nFields; ++i) {
    const TDocBarCodeField& fa = a.pArrayFields[i];
    const TDocBarCodeField& fb = b.pArrayFields[i];
    EXPECT_EQ(fa.bcCodeResult, fb.bcCodeResult) << where;
    EXPECT_EQ(fa.bcType_DECODE, fb.bcType_DECODE) << where;
    EXPECT_EQ(fa.bcROI_DETECT.left, fb.bcROI_DETECT.left) << where;
    EXPECT_EQ(fa.bcROI_DETECT.bottom, fb.bcROI_DETECT.bottom) << where;
    ASSERT_EQ(fa.bcCountModule, fb.bcCountModule) << where;
    // The packed records' pointers are read by value.
    const TBarCodeModule* copiedModules = fb.bcDataModule;
    for (int32_t m = 0; m < fa.bcCountModule && fa.bcDataModule; ++m) {
      ASSERT_NE(copiedModules, nullptr) << where;
      EXPECT_EQ(fa.bcDataModule[m].mType, fb.bcDataModule[m].mType) << where;
      EXPECT_EQ(ModuleBytes(fa.bcDataModule[m]), ModuleBytes(fb.bcDataModule[m])) << where;
    }
  }
}

// Copies every barcode container of the list as the custom request copies a
// module's answer, compares and releases the copy.
void CopyEveryBarcodeList(const TResultContainerList* out, const std::string& where) {
  for (uint32_t i = 0; out && i < out->Count; ++i) {
    const TResultContainer& c = out->List[i];
    TResultContainer copy{};
    ASSERT_NO_THROW(copyResultContainer(&c, c.page_idx, &copy)) << where << " type " << c.result_type;
    const uint8_t* copied = copy.buffer;
    if (c.result_type == 5 && c.buffer) {
      ASSERT_NE(copied, nullptr) << where;
      ExpectSameList(*reinterpret_cast<const TDocBarCodeInfo*>(c.buffer),
                     *reinterpret_cast<const TDocBarCodeInfo*>(copy.buffer), where);
    }
    releaseContainerBuffer(&copy);
  }
}

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

// Every member of the two lists is equal, module bytes included.
void ExpectEqualLists(const TDocBarCodeInfo& a, const TDocBarCodeInfo& b, const std::string& where) {
  ASSERT_EQ(a.nFields, b.nFields) << where;
  for (uint32_t i = 0; i < a.nFields; ++i) {
    const TDocBarCodeField fa = a.pArrayFields[i];
    const TDocBarCodeField fb = b.pArrayFields[i];
    const std::string at = where + " field " + std::to_string(i);
    EXPECT_EQ(fa.bcCodeResult, fb.bcCodeResult) << at;
    EXPECT_EQ(fa.bcType_DETECT, fb.bcType_DETECT) << at;
    EXPECT_EQ(fa.bcROI_DETECT.left, fb.bcROI_DETECT.left) << at;
    EXPECT_EQ(fa.bcROI_DETECT.top, fb.bcROI_DETECT.top) << at;
    EXPECT_EQ(fa.bcROI_DETECT.right, fb.bcROI_DETECT.right) << at;
    EXPECT_EQ(fa.bcROI_DETECT.bottom, fb.bcROI_DETECT.bottom) << at;
    EXPECT_FLOAT_EQ(fa.bcAngle_DETECT, fb.bcAngle_DETECT) << at;
    EXPECT_EQ(fa.bcType_DECODE, fb.bcType_DECODE) << at;
    EXPECT_EQ(fa.bcPDF417INFO.bcColumn, fb.bcPDF417INFO.bcColumn) << at;
    EXPECT_EQ(fa.bcPDF417INFO.bcRow, fb.bcPDF417INFO.bcRow) << at;
    EXPECT_EQ(fa.bcPDF417INFO.bcErrorLevel, fb.bcPDF417INFO.bcErrorLevel) << at;
    EXPECT_FLOAT_EQ(fa.bcPDF417INFO.minX, fb.bcPDF417INFO.minX) << at;
    EXPECT_FLOAT_EQ(fa.bcPDF417INFO.minY, fb.bcPDF417INFO.minY) << at;
    EXPECT_FLOAT_EQ(fa.bcPDF417INFO.Angle, fb.bcPDF417INFO.Angle) << at;
    EXPECT_EQ(fa.bcTextFieldType, fb.bcTextFieldType) << at;
    EXPECT_EQ(fa.bcTextDecoderTypes, fb.bcTextDecoderTypes) << at;
    EXPECT_EQ(Text(fa.bcFieldMask), Text(fb.bcFieldMask)) << at;
    ASSERT_EQ(fa.bcCountModule, fb.bcCountModule) << at;
    for (int32_t m = 0; m < fa.bcCountModule; ++m) {
      const TBarCodeModule ma = fa.bcDataModule ? fa.bcDataModule[m] : TBarCodeModule{};
      ASSERT_NE(+fb.bcDataModule, nullptr) << at;
      const TBarCodeModule mb = fb.bcDataModule[m];
      EXPECT_EQ(ma.mType, mb.mType) << at << " module " << m;
      EXPECT_EQ(ModuleBytes(ma), ModuleBytes(mb)) << at << " module " << m;
      EXPECT_EQ(ma.mReserved1, mb.mReserved1) << at << " module " << m;
      EXPECT_EQ(ma.mReserved2, mb.mReserved2) << at << " module " << m;
    }
  }
}

// Every barcode container of the list written to its JSON form, read back
// and copied as any container is: the copy is made and equals the original.
void JsonRoundTripEveryBarcodeList(const TResultContainerList* out, const std::string& where) {
  for (uint32_t i = 0; out && i < out->Count; ++i) {
    const TResultContainer& c = out->List[i];
    if (c.result_type != 5 || c.buffer == nullptr) continue;
    rapidjson::Document document;
    const rapidjson::Value json = ContainerToJson(c, document.GetAllocator());
    TResultContainer back{};
    EXPECT_TRUE(JsonToContainer(json, back)) << where;
    TResultContainer copy{};
    EXPECT_NO_THROW(copyResultContainer(&back, back.page_idx, &copy)) << where;
    if (copy.buffer != nullptr)
      ExpectEqualLists(*reinterpret_cast<const TDocBarCodeInfo*>(c.buffer),
                       *reinterpret_cast<const TDocBarCodeInfo*>(copy.buffer), where);
    else
      ADD_FAILURE() << where << ": no copy of the list read back";
    releaseContainerBuffer(&copy);
    releaseContainerBuffer(&back);
  }
}

const TDocBarCodeInfo* FirstBarcodeList(const TResultContainerList* out) {
  for (uint32_t i = 0; out && i < out->Count; ++i)
    if (out->List[i].result_type == 5 && out->List[i].buffer)
      return reinterpret_cast<const TDocBarCodeInfo*>(out->List[i].buffer);
  return nullptr;
}

// The decoded bytes of the list's read fields of one symbology.
std::vector<std::string> ReadTexts(const TDocBarCodeInfo* info, int32_t type) {
  std::vector<std::string> texts;
  for (uint32_t i = 0; info && i < info->nFields; ++i) {
    const TDocBarCodeField& f = info->pArrayFields[i];
    if (f.bcCodeResult != 0 || f.bcType_DECODE != type || !f.bcDataModule || f.bcCountModule < 1) continue;
    texts.push_back(ModuleBytes(f.bcDataModule[0]));
  }
  return texts;
}

class ReadersFront : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { barcode_test::LoadPdf417Models(); }
  void SetUp() override {
    orchestrator.Register(std::make_shared<CCodes2D>(), 6, "CCodes2D", {});
    orchestrator.Register(pdf417, 7, "CBarcodeManager", {});
    orchestrator.Register(std::make_shared<JabcodeReader>(), 8, "JabcodeReader", {});
    orchestrator.Register(std::make_shared<reader1D::CReader1D>(), 21, "CReader1D", {});
    front = std::make_unique<CBarcodes>(orchestrator);
    front->setMultithreaded(false);
  }
  // The front module's output for the image (null when nothing was read).
  TResultContainerList* ReadThroughFront(LoadedImage& image) {
    TResultContainerList input{1, &image.container};
    TResultContainerList* out = nullptr;
    char* text = nullptr;
    EXPECT_EQ(front->process(2281, &input, nullptr, &out, &text), 0);
    return out;
  }

  common::modularity::ModuleOrchestrator orchestrator;
  std::shared_ptr<pdf417reader::CBarcodeManager> pdf417 = std::make_shared<pdf417reader::CBarcodeManager>();
  std::unique_ptr<CBarcodes> front;
};

// Every public PDF417 sample through the front module: the copies of the
// PDF417 reader's lists hold their data, and a read symbol hands out the
// expected text (or bytes).
TEST_F(ReadersFront, Pdf417SamplesSurviveTheCopies) {
  int images = 0, read = 0, expected = 0;
  for (const char* set : {"pdf417-1", "pdf417-2", "pdf417-3", "pdf417-4"}) {
    for (const fs::path& path : ImagesIn(kData / "pdf417-public" / set)) {
      LoadedImage image(path);
      ASSERT_TRUE(image.ok) << path;
      ++images;
      TResultContainerList* out = ReadThroughFront(image);
      CopyEveryBarcodeList(out, path.string());
      JsonRoundTripEveryBarcodeList(out, path.string());
      const std::vector<std::string> texts = ReadTexts(FirstBarcodeList(out), 5);
      if (texts.empty()) continue;
      ++read;
      // A single symbol's expected text; a group member is one part of its
      // group's text.
      fs::path txt = path, bin = path;
      txt.replace_extension(".txt");
      bin.replace_extension(".bin");
      const std::string stem = path.stem().string();
      const bool member = std::string(set) == "pdf417-4";
      if (member) {
        txt = path.parent_path() / (stem.substr(0, 2) + ".txt");
        bin = path.parent_path() / (stem.substr(0, 2) + ".bin");
      }
      const std::string want = fs::exists(txt) ? ReadFile(txt) : fs::exists(bin) ? ReadFile(bin) : std::string();
      if (want.empty()) continue;
      const bool matches = member ? want.find(texts.front()) != std::string::npos : texts.front() == want;
      if (matches) ++expected;
    }
  }
  std::printf("PDF417 samples: %d images, %d read, %d as expected\n", images, read, expected);
  EXPECT_EQ(images, 62);
  // Most samples are read (tiny crops without a quiet zone and symbols with
  // ECIs among them), and what is read is what the symbol holds.
  EXPECT_GE(read, 55);
  EXPECT_EQ(expected, read);
}

// The PDF417 module answered directly (2201): its list copies as the custom
// request copies it.
TEST_F(ReadersFront, Pdf417ModuleAnswerCopies) {
  for (const char* name : {"pdf417-1/01.png", "pdf417-1/03.png", "pdf417-2/05.webp", "pdf417-4/01-01.webp"}) {
    LoadedImage image(kData / "pdf417-public" / name);
    ASSERT_TRUE(image.ok) << name;
    TResultContainerList input{1, &image.container};
    TResultContainerList* out = nullptr;
    char* text = nullptr;
    pdf417->process(2201, &input, nullptr, &out, &text);
    ASSERT_NE(out, nullptr) << name;
    const TDocBarCodeInfo* info = FirstBarcodeList(out);
    ASSERT_NE(info, nullptr) << name;
    EXPECT_FALSE(ReadTexts(info, 5).empty()) << name;
    CopyEveryBarcodeList(out, name);
    JsonRoundTripEveryBarcodeList(out, name);
    std::unique_ptr<TDocBarCodeInfo, void (*)(TDocBarCodeInfo*)> copy(CopyDocBarCodeInfo(*info),
                                                                      &FreeDocBarCodeInfo);
    ExpectSameList(*info, *copy, name);
  }
}

// Symbols with ECIs and with a Macro PDF417 control block: the data is the
// text the symbol holds in UTF-8, the control block is reported beside it.
TEST_F(ReadersFront, EciAndMacroSamples) {
  const fs::path root = kData / "pdf417-public";
  {
    LoadedImage image(root / "pdf417-1" / "12-mixed-ecis.png");
    ASSERT_TRUE(image.ok);
    const std::vector<std::string> texts = ReadTexts(FirstBarcodeList(ReadThroughFront(image)), 5);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts.front(), ReadFile(root / "pdf417-1" / "12-mixed-ecis.txt"));
  }
  LoadedImage image(root / "pdf417-4" / "03-01.png");
  ASSERT_TRUE(image.ok);
  const TDocBarCodeInfo* info = FirstBarcodeList(ReadThroughFront(image));
  ASSERT_NE(info, nullptr);
  ASSERT_GE(info->nFields, 1u);
  const TDocBarCodeField& field = info->pArrayFields[0];
  ASSERT_EQ(field.bcCountModule, 2);
  const TBarCodeModule* modules = field.bcDataModule;
  const std::string whole = ReadFile(root / "pdf417-4" / "03.txt");
  const std::string data = ModuleBytes(modules[0]);
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(whole.rfind(data, 0), 0u);  // the first segment's text starts the file's
  EXPECT_EQ(modules[1].mType, 4);
  EXPECT_EQ(ModuleBytes(modules[1]), "001");
  EXPECT_EQ(modules[1].mReserved1, 0);
  EXPECT_EQ(modules[1].mReserved2, 0);
  // The file's other two segments on the same image are read too; the third
  // is the last.
  std::map<int32_t, int32_t> lastOfIndex;
  std::map<int32_t, std::string> textOfIndex;
  for (uint32_t i = 0; i < info->nFields; ++i) {
    const TDocBarCodeField& f = info->pArrayFields[i];
    const TBarCodeModule* m = f.bcDataModule;
    if (f.bcCodeResult != 0 || f.bcCountModule != 2 || m == nullptr || m[1].mType != 4) continue;
    EXPECT_EQ(ModuleBytes(m[1]), "001");
    lastOfIndex[m[1].mReserved1] = m[1].mReserved2;
    textOfIndex[m[1].mReserved1] = ModuleBytes(m[0]);
  }
  EXPECT_EQ(lastOfIndex, (std::map<int32_t, int32_t>{{0, 0}, {1, 0}, {2, 1}}));
  // The segments' texts in index order are the file's: the character sets
  // named in one segment hold in the next.
  std::string merged;
  for (const auto& [index, text] : textOfIndex) merged += text;
  EXPECT_EQ(merged, whole);
}

// Linear and 2D photographs through the front module: the copies of the
// other readers' lists hold their data, and the readers' texts reach the
// output.
TEST_F(ReadersFront, LinearAnd2DSamplesSurviveTheCopies) {
  const std::vector<std::pair<fs::path, int>> folders{
      {kData / "barcodes1d" / "code128-1", 2}, {kData / "barcodes1d" / "ean13-1", 2},
      {kData / "barcodes1d" / "code39-1", 2},  {kData / "barcodes2d" / "public" / "qrcode-1", 2},
      {kData / "barcodes2d" / "public" / "datamatrix-1", 2}, {kData / "barcodes2d" / "public" / "aztec-1", 2}};
  int read = 0;
  for (const auto& [folder, count] : folders) {
    std::vector<fs::path> images = ImagesIn(folder);
    if (images.size() > size_t(count)) images.resize(size_t(count));
    for (const fs::path& path : images) {
      LoadedImage image(path);
      if (!image.ok) continue;  // a few photographs are in forms the imaging library does not decode
      TResultContainerList* out = ReadThroughFront(image);
      CopyEveryBarcodeList(out, path.string());
      JsonRoundTripEveryBarcodeList(out, path.string());
      const TDocBarCodeInfo* info = FirstBarcodeList(out);
      for (uint32_t i = 0; info && i < info->nFields; ++i)
        if (info->pArrayFields[i].bcCodeResult == 0 && info->pArrayFields[i].bcDataModule) ++read;
    }
  }
  EXPECT_GE(read, 6);
}

}  // namespace
