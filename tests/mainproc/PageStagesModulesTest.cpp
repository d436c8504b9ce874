// One page-pipeline pass with the visual OCR wrapper bound to stand-in
// modules: the type, binding, barcode, visual-zone, graphics and
// authenticity stages reach their modules with the page's containers, and
// what comes back is stored for the page.
#include <algorithm>
#include <vector>

#include "api/ProcessingOptions.h"
#include "mainproc/FunctionalLibraries.h"
#include "results/record_memory.h"
#include "results/records/candidate_records.h"
#include "results/records/graphic_records.h"
#include "wrappers/WrapperTestSupport.h"

namespace {

using apitest::FakeReader;

std::vector<uint32_t> g_stageResults;
void OnResult(const TResultContainer* c, int32_t*, int32_t*) {
  if (c) g_stageResults.push_back(c->result_type);
}

bool Has(const std::vector<uint32_t>& types, uint32_t type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

class PageStagesModulesTest : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    g_stageResults.clear();
    lumtar40::State().resultCallback = &OnResult;
    candidates = results::NewArray<TOneCandidate>(1);
    candidates[0].ID = 1001;
    fields = results::NewArray<TDocGraphicField>(1);
    fields[0].FieldType = 201;
    graphics = TDocGraphicsInfo{1, fields};
    const std::vector<int> commands{2701, 2702, 2501, 2509, 1300, 300, 13200, 650, 13500, 2280, 1100,
                                    2504, 2700, 2703, 1301, 13401, 1500, 302, 309, 2281, 1101, 12519,
                                    13501, 655, 651, 660, 2408};
    modules = AddStandIn(commands, [this](const wraptest::Call& call, common::container::RclHolder& out) {
      if (call.command == 2504) {
        TCandidatesList list{static_cast<uint32_t>(recognition), 1, candidates};
        TResultContainerList::AddResult(out, 8, &list, sizeof list, 0);
        return recognition;
      } else if (call.command == 13401) {
        out.add(wraptest::View(6, &graphics, 12));
      }
      return 0;
    });
    lumtar::Wrappers().visualOcr.SetName("Plendar");
    ASSERT_TRUE(lumtar::Wrappers().visualOcr.Init());
  }
  void TearDown() override {
    lumtar::Wrappers().visualOcr.Free(true);
    lumtar40::State().resultCallback = nullptr;
    lumtar40::State().processingFlags = 0;
    lumtar40::Options().authenticityCheckMode = 0;
    results::DeleteArray(candidates);
    results::DeleteArray(fields);
    WrapperTest::TearDown();
  }

  std::shared_ptr<wraptest::StandIn> modules;
  // The recognition module's answer: 0, or 29 when a light it needed was
  // not among the page's images.
  int recognition = 0;
  TOneCandidate* candidates = nullptr;
  TDocGraphicField* fields = nullptr;
  TDocGraphicsInfo graphics{};
};

TEST_F(PageStagesModulesTest, StagesSendThePageToTheirModulesAndKeepTheAnswers) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->rotateResultImages = false;
  auto image = std::make_unique<TScannedImage>();
  image->image.Create(64, 48, 24);
  image->flags = 0x2 | 0x40;
  image->light = 6;
  reader->currentImages.items.push_back(std::move(image));
  object->SetCurrentPage(-1);
  object->extendedProcessing = false;
  object->mrzSchema = true;
  lumtar40::Options().authenticityCheckMode = 0x1;
  object->NewDocumentId(0x20 | 0x80 | 0x100 | 0x200 | 0x4);
  object->SetupProcessingFlags(0x20 | 0x80 | 0x100 | 0x200 | 0x4);
  object->ActualProcessing(false, true, false);
  EXPECT_EQ(object->CurrentPage(), 0);

  // Document type: the page images go to recognition; the chosen type is kept.
  const auto recognition = modules->CallsOf(2504);
  ASSERT_FALSE(recognition.empty());
  EXPECT_TRUE(Has(recognition.front().inputTypes, 1));
  EXPECT_TRUE(object->HasResultType(9));
  // Binding, barcodes, visual-zone text, graphic fields and authenticity.
  for (int command : {1301, 2281, 302, 13401, 13501}) EXPECT_FALSE(modules->CallsOf(command).empty()) << command;
  const auto authenticity = modules->CallsOf(13501);
  if (!authenticity.empty()) EXPECT_TRUE(Has(authenticity.front().inputTypes, 1));
  // The graphic field that came back is stored and handed to the host.
  EXPECT_TRUE(object->HasResultType(6));
  EXPECT_TRUE(Has(g_stageResults, 6));
  // Markers of the stages that ran.
  EXPECT_NE(object->FindResultByType(5), nullptr);
  EXPECT_NE(object->FindResultByType(17), nullptr);
}

TEST_F(PageStagesModulesTest, TypeThatNeedsAnotherLightWaitsForIt) {
  // The recognition found candidates but lacked the ultraviolet image one of
  // them needs; the reader can shoot ultraviolet.
  recognition = 29;
  std::vector<std::pair<int64_t, int64_t>> notices;
  static std::vector<std::pair<int64_t, int64_t>>* seen = nullptr;
  seen = &notices;
  lumtar40::State().notificationCallback = [](int64_t code, int64_t value) { seen->emplace_back(code, value); };
  FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->lightMask = 6 | 24 | 128;
  auto image = std::make_unique<TScannedImage>();
  image->image.Create(64, 48, 24);
  image->flags = 0x2 | 0x40;
  image->light = 6;
  reader->currentImages.items.push_back(std::move(image));
  object->SetCurrentPage(0);
  object->NewDocumentId(0x20);
  object->SetupProcessingFlags(0x20);
  bool sizeChanged = false;
  // More lights are needed: no "unrecognised" error and no marker that would
  // keep the stage from running once the light is shot.
  EXPECT_EQ(object->DoDocType(true, &sizeChanged), 64);
  EXPECT_EQ(object->FindResultByType(9), nullptr);
  for (const auto& [code, value] : notices) EXPECT_FALSE(code == 0 && value == 22);
  lumtar40::State().notificationCallback = nullptr;
}

// The type recognition is given the page's original resolution when the
// stage runs without its full flag (the road of host images of several
// pages), and not with it.
TEST_F(PageStagesModulesTest, TypeRecognitionGetsTheOriginalResolutionWithoutTheFullFlag) {
  FakeReader* reader = AddReader(reader_kind::kOwn);
  auto image = std::make_unique<TScannedImage>();
  image->image.Create(64, 48, 24);
  image->flags = 0x2 | 0x40;
  image->light = 6;
  reader->currentImages.items.push_back(std::move(image));
  object->SetCurrentPage(0);
  object->NewDocumentId(0x20);
  object->SetupProcessingFlags(0x20);
  ASSERT_TRUE(object->AddOriginalResolution(7874));
  const struct {
    bool full;
    bool resolutionSent;
  } rows[] = {{true, false}, {false, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.full);
    {
      std::lock_guard<std::mutex> lock(modules->mutex);
      modules->calls.clear();
    }
    bool sizeChanged = false;
    object->DoDocType(r.full, &sizeChanged);
    const auto recognition = modules->CallsOf(2504);
    ASSERT_EQ(recognition.size(), 1u);
    EXPECT_TRUE(Has(recognition.front().inputTypes, 1));
    EXPECT_EQ(Has(recognition.front().inputTypes, 75), r.resolutionSent);
  }
}

}  // namespace
