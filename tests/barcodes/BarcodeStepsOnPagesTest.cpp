// The barcode steps of the default scenario over the real barcode modules:
// an AAMVA licence payload drawn as a PDF417 on a card page is read by the
// reading step and turned into the licence's fields by the conversion step
// through the payload conversion module; an EU health certificate QR code
// comes back byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "Pdf417Drawing.h"
#include "barcodes/CBarcodes.h"
#include "barcodes/JabcodeReader.h"
#include "barcodes/codes2d/CCodes2D.h"
#include "barcodes/pdf417reader/BarcodeManager.h"
#include "barcodes/pdf417reader/Components.h"
#include "barcodes/pdf417reader/Detection.h"
#include "barcodes/reader1D/CReader1D.h"
#include "codeconvertor/CodeConvertorModule.h"
#include "common/files/FilePathCallback.h"
#include "imaging/ImageOperations.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/steps/Steps.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/records/barcode_records.h"
#include "results/records/visual_field_records.h"
#include "barcodes/Pdf417Models.h"

namespace fs = std::filesystem;

namespace {

using common::container::RclHolder;
using common::modularity::ModuleOrchestrator;

// Binary mode keeps line ends and control bytes of a payload unchanged. A file that cannot be
// opened gives an empty string, so callers have to notice that themselves.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Answers a file request with the name joined to the data folder. At most kFilePathBufferSize - 1
// characters are copied, since copy() writes no terminator and the last byte is needed for it; a
// longer path is cut off.
void AnswerFromDataFolder(const char* name, char* answer) {
  const std::string path = (fs::path(TAVRIN_DATA_DIR) / name).string();
  const size_t n = std::min(path.size(), kFilePathBufferSize - 1);
  path.copy(answer, n);
  answer[n] = '\0';
}

// Collects the payloads of one symbology from the barcode containers, in the order they are
// stored. Comparing the whole vector lets a test catch missing, repeated and additional readings
// at once.
std::vector<std::string> ReadPayloads(RclHolder& holder, int32_t symbology) {
  std::vector<std::string> out;
  for (TResultContainer* c : holder.findByType(5)) {
    const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(c->buffer);
    for (uint32_t i = 0; info && i < info->nFields; ++i) {
      const TDocBarCodeField& f = info->pArrayFields[i];
      // Skips failed readings and other symbologies, and makes sure a first module exists before
      // it is indexed below.
      if (f.bcCodeResult != 0 || f.bcType_DECODE != symbology || !f.bcDataModule || f.bcCountModule < 1) continue;
      const TBarCodeModule m = f.bcDataModule[0];
      out.emplace_back(reinterpret_cast<const char*>(m.mData), size_t(m.mLength));
    }
  }
  return out;
}

class BarcodeStepsOnPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { barcode_test::LoadPdf417Models(); }
  // The path callback is installed before anything is registered, and the two steps are
  // initialised only once all modules are in the orchestrator.
  void SetUp() override {
    SetFilePathFunction(&AnswerFromDataFolder);
    auto& o = ModuleOrchestrator::Instance();
    add(std::make_shared<CCodes2D>(), "CCodes2D");
    add(std::make_shared<pdf417reader::CBarcodeManager>(), "CBarcodeManager");
    add(std::make_shared<JabcodeReader>(), "JabcodeReader");
    add(std::make_shared<reader1D::CReader1D>(), "CReader1D");
    auto front = std::make_shared<CBarcodes>(o);
    front->setMultithreaded(false);
    add(front, "CBarcodes");
    add(std::make_shared<::CCodeConvertor>(), "CCodeConvertor");
    ASSERT_TRUE(reading.init(nullptr, nullptr));
    ASSERT_TRUE(conversion.init(nullptr, nullptr));
  }
  void TearDown() override {
    // The orchestrator is shared by the whole process, while the fixture is new for each test.
    // Modules left behind would still hold the ids that the next SetUp starts from again.
    for (uint64_t id : ids) ModuleOrchestrator::Instance().Unregister(id);
    SetFilePathFunction(nullptr);
  }
  void add(std::shared_ptr<moduleprocessgl::IProcessFunction> module, const char* name) {
    // Ids count up from the base by the number already registered: the first module gets
    // 0xBA2C0DE0, the sixth 0xBA2C0DE5. An id is stored only after its registration succeeded, so
    // TearDown removes just those.
    const uint64_t id = 0xBA2C0DE0 + ids.size();
    ASSERT_TRUE(ModuleOrchestrator::Instance().Register(std::move(module), id, name, {}));
    ids.push_back(id);
  }
  // The page (top-down grey) as a White_Full image of page 0.
  void addPage(RclHolder& holder, const cv::Mat& topDown) {
    cv::Mat stored;
    // Flip code 0 mirrors the rows, so the top row of the page is stored last. Writing to a
    // separate Mat leaves the caller's picture as it was.
    cv::flip(topDown, stored, 0);
    // The container below keeps a bare pointer to this object. Owning it through unique_ptr keeps
    // its address fixed even when the vector grows for another page.
    raws.push_back(std::make_unique<TRawImageContainer>(rawImageFromMat(stored, 11811, 11811)));
    TResultContainer c{};
    c.result_type = 1;
    c.light = 6;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(raws.back().get());
    holder.add(c);
  }
  // Releases the image blocks, which the unique_ptr would not do as it frees only the structure.
  // This runs after the test body, so the holders there are already gone.
  ~BarcodeStepsOnPages() override {
    for (auto& raw : raws) FreeRawImageBlocks(*raw);
  }

  std::vector<uint64_t> ids;
  std::vector<std::unique_ptr<TRawImageContainer>> raws;
  processmanagerdefault::TBarcodesMT reading;
  processmanagerdefault::TCodeConverter conversion;
};

TEST_F(BarcodeStepsOnPages, LicencePdf417IsReadAndConverted) {
  const std::string payload =
      ReadFile(fs::path(TAVRIN_TEST_DATA_DIR) / "codeconvertor" / "samples" / "BMU_DL" / "licence.bin");
  ASSERT_FALSE(payload.empty());
  const auto rows = pdf417reader::drawing::zintPdf417(TAVRIN_ZINT, payload, 4, 10);
  ASSERT_FALSE(rows.rows.empty());
  pdf417reader::drawing::DrawOptions options;
  options.pxPerModule = 3.0;
  options.angleDegrees = 1.5;
  options.page = cv::Size(1012, 638);  // the back of a card at 300 dpi
  options.seed = 32;
  const auto drawn = pdf417reader::drawing::drawSymbol(rows, options);
  // A symbol that does not fit the page would make a failed reading say nothing about the reader.
  ASSERT_TRUE(drawn.fits);
  cv::Mat grey = drawn.image;
  // The Mat copy above shares its pixels with the drawing. Converting three channels to one makes
  // cvtColor allocate new ones for grey, so drawn.image is not overwritten.
  if (grey.channels() != 1) cv::cvtColor(drawn.image, grey, cv::COLOR_BGR2GRAY);

  RclHolder input, page;
  addPage(input, grey);
  EXPECT_EQ(reading.Process(12204, &input.list(), page, "{}"), 0);
  EXPECT_TRUE(reading.isDone());
  EXPECT_TRUE(reading.isPageDone());
  // Exactly one payload of type 5 must come back, equal to the file in each byte.
  EXPECT_EQ(ReadPayloads(page, 5), std::vector<std::string>{payload});

  RclHolder results;
  // The reading step's output is the input here, so the fields below derive from what was read off
  // the page, not from the file.
  EXPECT_EQ(conversion.Process(&page.list(), "{}", results), 0);
  std::vector<std::string> texts;
  for (TResultContainer* c : results.findByType(18)) {
    const auto* fields = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
    for (uint32_t i = 0; i < fields->nFields; ++i)
      if (const char* text = fields->pArrayFields[i].Buf_Text) texts.emplace_back(text);
  }
  // Each value must equal a whole field text; being part of a longer one is not enough. Order does
  // not matter and further fields are allowed.
  for (const char* expected : {"SMITH JONES", "JOHN", "12 FRONT ST", "HAMILTON", "123456"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), std::string(expected)), texts.end()) << expected;
}

TEST_F(BarcodeStepsOnPages, HealthCertificateQrComesBackByteForByte) {
  const fs::path folder = fs::path(TAVRIN_TEST_DATA_DIR) / "barcodes2d" / "eu-dcc" / "DE";
  const nlohmann::json truth = nlohmann::json::parse(ReadFile(folder / "1.json"));
  const std::string expected = truth["PREFIX"].get<std::string>();
  const std::string narrow = (folder / "1.png").string();
  TResultContainer image{};
  // The path is widened one char at a time to UTF-16, which holds for ASCII paths.
  ASSERT_EQ(imaging::LoadImageFile(std::u16string(narrow.begin(), narrow.end()), &image, false, true), 0);
  // The same light value that addPage gives its pages; here it is set by hand because the image
  // comes from a file.
  image.light = 6;
  RclHolder input, page;
  // The image stays the imaging library's: it releases what it loaded.
  input.add(image);
  EXPECT_EQ(reading.Process(12200, &input.list(), page, ""), 0);
  EXPECT_TRUE(reading.isPageDone());
  // The text in the JSON file beside the picture is the reference, and the QR code must be
  // reported once only.
  EXPECT_EQ(ReadPayloads(page, 14), std::vector<std::string>{expected});
}

}  // namespace
