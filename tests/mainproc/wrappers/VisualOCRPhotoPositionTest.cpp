// The page pipeline's graphics stage with the field position corrector on
// the library's orchestrator: a rendered page whose description asks photo
// embedding type 2 gets its photo-position result (type 99) stored on the
// page; a page whose description asks another type gets none.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "WrapperTestSupport.h"
#include "face/FieldPosCorrector.h"
#include "face/FieldPosFixture.h"
#include "mainproc/wrappers/VisualOCR.h"
#include "results/json/container_json.h"

namespace {

constexpr int32_t kPpm = 11811;
const cv::Size kSize(1000, 760);
const cv::Rect kPhoto(300, 150, 300, 380);

class VisualOCRPhotoPosition : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    object->SetCurrentPage(0);
    std::vector<int> commands{2701, 2702, 2501, 2509, 1300, 300, 13200, 650, 13500, 2280, 1100,
                              2504, 2700, 2703, 1301, 13401, 302, 309, 2281, 1101, 12519,
                              13501, 655, 651, 660, 2408};
    modules = AddStandIn(commands);
    auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
    if (!orchestrator.IsCommandAvailable(1500)) {
      orchestrator.Register(std::make_shared<fieldposcorrector::CFieldPosCorrector>(), kCorrectorId,
                            "fieldposcorrector::CFieldPosCorrector", {});
      ids_.push_back(kCorrectorId);
    }
    ocr.SetName("Plendar");
  }
  void TearDown() override {
    ocr.Free(true);
    WrapperTest::TearDown();
  }
  const TResultContainerList* page(int embedType) {
    const cv::Rect described(kPhoto.x + 8, kPhoto.y - 6, kPhoto.width - 4, kPhoto.height + 10);
    Json::Value d;
    d["document"]["authenticity"]["photoEmbedType"] = embedType;
    Json::Value r;
    r["fieldType"] = 201;
    r["number"] = 1;
    r["relRect"] = fieldpos_test::relRectText(described, kPpm, kSize.height);
    d["document"]["graphicRects"].append(r);
    pageData = std::make_unique<fieldpos_test::Page>();
    pageData->image(fieldpos_test::renderPage(kSize, kPhoto, 6), 6, kPpm)
        .image(fieldpos_test::renderPage(kSize, kPhoto, 128), 128, kPpm)
        .description(d);
    return pages.list({pageData.get()});
  }

  static constexpr uint64_t kCorrectorId = 0x7a6f0028;
  TVisualOCR ocr;
  std::shared_ptr<wraptest::StandIn> modules;
  std::unique_ptr<fieldpos_test::Page> pageData;
  fieldpos_test::Pages pages;
};

TEST_F(VisualOCRPhotoPosition, GraphicsStageStoresThePhotoPosition) {
  ASSERT_TRUE(ocr.Init());
  struct Case {
    int embedType;
    bool stored;
  } cases[] = {{2, true}, {1, false}};
  for (const Case& c : cases) {
    object->RemoveResultsOfType(99);
    ASSERT_TRUE(ocr.Process(page(c.embedType), false, true, true)) << c.embedType;
    const TResultContainer* stored = object->FindResultByTypeAndPage(99, 0);
    ASSERT_EQ(stored != nullptr, c.stored) << c.embedType;
    // The graphic-field cropping that follows is handed the photo position.
    const std::vector<wraptest::Call> crops = modules->CallsOf(13401);
    ASSERT_FALSE(crops.empty());
    const std::vector<uint32_t>& types = crops.back().inputTypes;
    EXPECT_EQ(std::find(types.begin(), types.end(), 99u) != types.end(), c.stored) << c.embedType;
    if (!c.stored) continue;
    ASSERT_EQ(stored->buf_length, 92u);
    const auto* p = reinterpret_cast<const TPhotoPosition*>(stored->buffer);
    EXPECT_LE(std::abs(p->FieldRect.left - kPhoto.x), 3);
    EXPECT_LE(std::abs(p->FieldRect.top - kPhoto.y), 3);
    TResultContainerList one{1, const_cast<TResultContainer*>(stored)};
    const std::string json = ContainerListToJson(one);
    EXPECT_NE(json.find("\"PhotoPosition\""), std::string::npos);
  }
}

}  // namespace
