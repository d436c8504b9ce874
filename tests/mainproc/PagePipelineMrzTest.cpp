// A page rendered from the ICAO 9303 passport specimen in the virtual
// reader's working list, run through the page pipeline with the MRZ
// detector module compiled into the library.
#include <algorithm>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "MrzDetectorSetup.h"
#include "api/ApiTestSupport.h"
#include "common/config/TavrinConfig.h"
#include "mainproc/FunctionalLibraries.h"
#include "mainproc/wrappers/MRZReader.h"
#include "mainproc/PageStages.h"
#include "modularity/ModuleOrchestrator.h"
#include "mrz/MRZDetectorExt.h"
#include "mrz/MrzTestPages.h"
#include "results/records/visual_field_records.h"

namespace {

using apitest::ApiTest;
using apitest::FakeReader;

std::vector<uint32_t> g_delivered;
void RecordResult(const TResultContainer* c, int32_t*, int32_t*) {
  if (c) g_delivered.push_back(c->result_type);
}

std::string MrzLines(const TResultContainer* c) {
  if (!c || !c->buffer) return {};
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
  for (uint32_t i = 0; info->pArrayFields && i < info->nFields; ++i)
    if (info->pArrayFields[i].wFieldType == 51 && info->pArrayFields[i].Buf_Text) return info->pArrayFields[i].Buf_Text;
  return {};
}

class PagePipelineMrzTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    g_delivered.clear();
    lumtar40::State().resultCallback = &RecordResult;
    ASSERT_TRUE(detector_.Start());
  }
  void TearDown() override {
    detector_.Stop();
    lumtar40::State().resultCallback = nullptr;
    lumtar40::State().processingFlags = 0;
    ApiTest::TearDown();
  }

  // The page as a reader image: rows bottom-up, 8 bits, grey palette.
  void AddPage(FakeReader* reader, const cv::Mat& topDown, uint32_t light) {
    auto image = std::make_unique<TScannedImage>();
    ASSERT_EQ(image->image.Create(topDown.cols, topDown.rows, 8), S_OK);
    BITMAPINFO* h = image->image.header;
    for (int i = 0; i < 256; ++i) h->bmiColors[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    h->bmiHeader.biXPelsPerMeter = h->bmiHeader.biYPelsPerMeter = 11811;
    const size_t stride = ((static_cast<size_t>(topDown.cols) * 8 + 31) / 32) * 4;
    for (int r = 0; r < topDown.rows; ++r)
      std::memcpy(image->image.bits + stride * (topDown.rows - 1 - r), topDown.ptr(r), topDown.cols);
    image->flags = 0x2 | 0x40;
    image->light = light;
    image->page = -1;
    reader->currentImages.items.push_back(std::move(image));
  }

  mainproc_test::MrzDetectorSetup detector_;
};

TEST_F(PagePipelineMrzTest, SpecimenPassportPageStoresAndDeliversItsMrz) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  ASSERT_FALSE(page.image.empty());
  FakeReader* reader = AddReader(reader_kind::kVirtual);
  reader->rotateResultImages = false;
  AddPage(reader, page.image, 6);
  object->SetCurrentPage(-1);
  object->SetupProcessingFlags(0x40 | 0x400);
  EXPECT_EQ(object->ActualProcessing(false, true, false), 0);
  EXPECT_EQ(object->CurrentPage(), 0);
  std::string expected;
  for (size_t i = 0; i < page.lines.size(); ++i) expected += (i ? "^" : "") + page.lines[i];
  EXPECT_EQ(MrzLines(object->FindResultByType(3)), expected);
  for (uint32_t type : {3u, 7u, 61u, 87u}) EXPECT_TRUE(object->HasResultType(type)) << type;
  EXPECT_NE(std::find(g_delivered.begin(), g_delivered.end(), 3u), g_delivered.end());
  EXPECT_NE(std::find(g_delivered.begin(), g_delivered.end(), 7u), g_delivered.end());
}

// The same page with the MRZ reader module library built beside the main
// library: the MRZ comes from the module, in its own field order.
TEST_F(PagePipelineMrzTest, SpecimenPassportPageIsReadAgainByTheMrzReaderModule) {
  const std::filesystem::path bin(TAVRIN_BIN_DIR);
  if (!std::filesystem::exists(bin / "libQuorzel.so")) GTEST_SKIP() << "MRZ reader module library not built";
  // The module and its companion libraries and data files, where the
  // library looks for library files.
  const std::filesystem::path appData(common::TavrinConfig::GetAppDataPath());
  for (const auto& entry : std::filesystem::directory_iterator(bin)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".so" || ext == ".ini" || ext == ".dat" || ext == ".bin"))
      std::filesystem::copy_file(entry.path(), appData / entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
  }
  TMRZReader& reader = lumtar::Wrappers().mrzReader;
  reader.SetName("Quorzel");
  ASSERT_TRUE(reader.Init()) << reader.FilePath();
  FakeReader* virtualReader = AddReader(reader_kind::kVirtual);
  virtualReader->rotateResultImages = false;
  for (const char* layout : {"td3", "td1", "td2"}) {
    SCOPED_TRACE(layout);
    const mrz_test::Page& page = mrz_test::renderPage(std::string("--specimen ") + layout + " --dpi 300");
    ASSERT_FALSE(page.image.empty());
    virtualReader->currentImages.Clear();
    object->RemoveResultsOfPage(0);
    AddPage(virtualReader, page.image, 6);
    object->SetCurrentPage(-1);
    object->SetLastAssignedPage(-1);
    object->SetupProcessingFlags(0x40 | 0x400);
    EXPECT_EQ(object->ActualProcessing(false, true, false), 0);
    std::string expected;
    for (size_t i = 0; i < page.lines.size(); ++i) expected += (i ? "^" : "") + page.lines[i];
    EXPECT_EQ(MrzLines(object->FindResultByType(3)), expected);
    const std::vector<uint32_t> types = lumtar::pipeline::FieldTypes(object->FindResultByType(3));
    ASSERT_GT(types.size(), 2u);
    EXPECT_EQ(types[0], 51u);
    EXPECT_EQ(types[1], 35u);
    EXPECT_FALSE(object->NeedRedoMrz());
    for (uint32_t type : {3u, 7u, 87u}) EXPECT_TRUE(object->HasResultType(type)) << type;
  }
  reader.Free(true);
  reader.state = 2;
}

// The quick MRZ shortcuts of the Process scenario read the same page from
// the ready infrared frames, and from the first frame of the shot with the
// OFF frame after it subtracted; the MRZ is stored for the page and handed
// to the host at once.
TEST_F(PagePipelineMrzTest, QuickShortcutsReadTheMrzOfTheFirstFrames) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  ASSERT_FALSE(page.image.empty());
  std::string expected;
  for (size_t i = 0; i < page.lines.size(); ++i) expected += (i ? "^" : "") + page.lines[i];
  FakeReader* reader = AddReader(reader_kind::kVirtual);
  reader->rotateResultImages = false;
  object->SetupProcessingFlags(0x40);

  // Nothing ready on the page: nothing is read or stored.
  object->SetCurrentPage(-1);
  EXPECT_FALSE(object->FirstIrFrameMrz());
  EXPECT_EQ(object->FindResultByType(3), nullptr);

  AddPage(reader, page.image, 24);
  EXPECT_TRUE(object->FirstIrFrameMrz());
  EXPECT_EQ(MrzLines(object->FindResultByTypeAndPage(3, -1)), expected);
  EXPECT_TRUE(object->HasResultType(87));
  EXPECT_NE(std::find(g_delivered.begin(), g_delivered.end(), 3u), g_delivered.end());
  // A second reading replaces the page's MRZ instead of adding one.
  EXPECT_TRUE(object->FirstIrFrameMrz());
  EXPECT_EQ(object->CountResultsOfType(3), 1u);

  // The first frame has no raw sensor frame to prepare: it is not read.
  object->RemoveResultsOfPage(-1);
  g_delivered.clear();
  EXPECT_FALSE(object->FirstImageMrz());
  EXPECT_EQ(object->FindResultByType(3), nullptr);
  EXPECT_TRUE(g_delivered.empty());
}

}  // namespace
