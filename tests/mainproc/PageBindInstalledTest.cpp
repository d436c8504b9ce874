// The page pipeline binds a generated passport data page with the shipped
// data of an installation: the visual OCR wrapper activates the description,
// binding and recognition modules, whose file look-ups reach the installation
// folder the settings step wrote into the registry; the description archive
// is packed there with the installation's own fresh key. The page is
// recognised as its type, and the binding result stored for the page gives
// the layer shifts by which the page was moved.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "api/ProcessingOptions.h"
#include "doctype/binding/BindProcess.h"
#include "doctype/descriptions/DocDesc.h"
#include "doctype/recognition/RecPassExternal.h"
#include "mainproc/FunctionalLibraries.h"
#include "platform/registry.h"
#include "results/records/bind_records.h"
#include "results/records/candidate_records.h"
#include "wrappers/WrapperTestSupport.h"

namespace {

using apitest::FakeReader;

namespace fs = std::filesystem;

constexpr int32_t kPpm = 11811;  // 300 dpi, the resolution of the generated pages

class PageBindInstalled : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    installation_ = root_ / "installation";
    ASSERT_TRUE(Install()) << "the settings step of the installation failed";
    auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
    orchestrator.Register(std::make_shared<docdesc::DocDesc>(), kDescriptions, "docdesc::DocDesc", {});
    orchestrator.Register(std::make_shared<bind_lib::BindProcess>(), kBinding, "bind_lib::BindProcess", {});
    orchestrator.Register(std::make_shared<RecPassExternal>(), kRecognition, "RecPassExternal", {});
    ids_.insert(ids_.end(), {kDescriptions, kBinding, kRecognition});
    lumtar::Wrappers().visualOcr.SetName("Plendar");
  }
  void TearDown() override {
    lumtar::Wrappers().visualOcr.Free(true);
    lumtar40::State().processingFlags = 0;
    WrapperTest::TearDown();
  }

  // An installation as a user makes one: the data files in the folder, then
  // the settings step, which packs the archives with a fresh key and writes
  // the key and the folder into the (scratch) registry.
  bool Install() {
    fs::create_directories(installation_);
    for (const auto& entry : fs::directory_iterator(TAVRIN_DATA_DIR))
      if (entry.is_regular_file()) fs::create_symlink(entry.path(), installation_ / entry.path().filename());
    const std::string command = "/usr/bin/python3 '" + std::string(TAVRIN_SOURCE_DIR) +
                                "/scripts/setup_installation.py' '" + installation_.string() + "' > '" +
                                (root_ / "setup.log").string() + "' 2>&1";
    return std::system(command.c_str()) == 0 && fs::exists(installation_ / "json.ra");
  }

  // The generated data page on the reader, moved by (dx, dy) pixels.
  void PlacePage(FakeReader& reader, int dx, int dy) {
    const cv::Mat page = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/doctype/pages/1001.jpg", cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(page.empty());
    cv::Mat moved;
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
    cv::warpAffine(page, moved, shift, page.size(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
    auto image = std::make_unique<TScannedImage>();
    ASSERT_EQ(image->image.Create(moved.cols, moved.rows, 8), S_OK);
    for (int y = 0; y < moved.rows; ++y)
      std::memcpy(image->image.bits + static_cast<int64_t>(moved.rows - 1 - y) * image->image.stride, moved.ptr(y),
                  static_cast<size_t>(moved.cols));
    image->image.SetResolution(kPpm, kPpm);
    image->flags = 0x2 | 0x40;
    image->light = 6;
    reader.currentImages.items.clear();
    reader.currentImages.items.push_back(std::move(image));
  }

  static constexpr uint64_t kDescriptions = 0xB1D0001, kBinding = 0xB1D0002, kRecognition = 0xB1D0003;
  fs::path installation_;
};

TEST_F(PageBindInstalled, AGeneratedDataPageStoresItsBindResult) {
  ASSERT_TRUE(lumtar::Wrappers().visualOcr.Init());
  FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->rotateResultImages = false;
  constexpr uint32_t kMask = 0x20;  // document type (and with it the binding)
  const std::pair<int, int> offsets[] = {{0, 0}, {9, -6}, {-7, 11}, {3, 2}, {12, 0}, {0, -12}};
  for (const auto& [dx, dy] : offsets) {
    SCOPED_TRACE(testing::Message() << "page moved by " << dx << "," << dy);
    PlacePage(*reader, dx, dy);
    object->SetCurrentPage(-1);
    object->NewDocumentId(kMask);
    object->SetupProcessingFlags(kMask);
    object->ActualProcessing(false, true, false);

    const TResultContainer* chosen = object->FindResultByType(9);
    ASSERT_NE(chosen, nullptr) << "no document type";
    ASSERT_NE(static_cast<const void*>(chosen->buffer), nullptr);
    const auto* candidate = reinterpret_cast<const TOneCandidate*>(chosen->buffer);
    EXPECT_EQ(candidate->ID, 1001);
    ASSERT_NE(+candidate->ZelmIDList, nullptr) << "the description's summary fills the candidate";
    EXPECT_STREQ(candidate->ZelmIDList->ICAOCode, "UTO");

    const TResultContainer* bound = object->FindResultByType(70);
    ASSERT_NE(bound, nullptr) << "no bind result stored";
    ASSERT_NE(static_cast<const void*>(bound->buffer), nullptr);
    const auto* result = reinterpret_cast<const TBindResult*>(bound->buffer);
    // The description's templates: on layer 0 the heading and a patch of
    // guilloche, on layer 3 the heading alone. A layer's shift is the mean of
    // its templates' shifts. The heading is found where the page was moved;
    // the guilloche's fine parallel lines match almost as well a few pixels
    // along their direction, so layer 0 may be off by up to 2 pixels.
    ASSERT_EQ(result->nLayers, 4);
    const TBindLayer& heading = result->pArrayResults[3];
    EXPECT_NEAR(heading.shiftX, dx, 1);
    EXPECT_NEAR(heading.shiftY, dy, 1);
    const TBindLayer& master = result->pArrayResults[0];
    EXPECT_NEAR(master.shiftX, dx, 2);
    EXPECT_NEAR(master.shiftY, dy, 2);
    for (const TBindLayer* layer : {&master, &heading}) {
      ASSERT_GT(layer->countPosition, 0);
      EXPECT_GT(layer->position[0].probability, 0.6f);
    }
    // Layers without templates are not searched.
    for (int empty : {1, 2}) {
      EXPECT_EQ(result->pArrayResults[empty].shiftX, 0);
      EXPECT_EQ(result->pArrayResults[empty].countPosition, 0);
    }
  }
}

// With a key that is not the installation's the descriptions stay locked:
// the library goes on without them and binds nothing.
TEST_F(PageBindInstalled, WithAnotherKeyNothingIsBound) {
  platform::registry::SetString(platform::registry::Hive::CurrentUser, u"Software\\Tavrin\\Orvessa (x64)",
                                u"ArchiveKey", u"000102030405060708090A0B0C0D0E0F");
  lumtar::Wrappers().visualOcr.Init();
  FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->rotateResultImages = false;
  PlacePage(*reader, 0, 0);
  object->SetCurrentPage(-1);
  object->NewDocumentId(0x20);
  object->SetupProcessingFlags(0x20);
  object->ActualProcessing(false, true, false);
  EXPECT_EQ(object->FindResultByType(70), nullptr);
  const TResultContainer* chosen = object->FindResultByType(9);
  if (chosen && chosen->buffer)
    EXPECT_EQ(+reinterpret_cast<const TOneCandidate*>(chosen->buffer)->ZelmIDList, nullptr)
        << "no description summary without the descriptions";
}

}  // namespace
