// The MRZ step of the default scenario over the MRZ detector module on the
// ICAO specimen pages: the step is done on the page with its document
// format, an upside-down page comes back turned, and the MRZ side of a card
// handed in as its second page keeps that page's index.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "MrzTestPages.h"
#include "common/files/FilePathCallback.h"
#include "modularity/ModuleOrchestrator.h"
#include "mrz/Geometry.h"
#include "mrz/MRZDetectorExt.h"
#include "procmgr/steps/Steps.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/records/visual_field_records.h"
#include "MrzErrorCorrectorLib/MrzTestData.h"

namespace {

using common::container::RclHolder;
using processmanagerdefault::TMrzDetector;

// The answer always ends in a zero byte: std::string::copy writes none itself, so at most
// kFilePathBufferSize - 1 characters are copied and the terminator goes right behind them. A
// longer path is cut, not written past the buffer.
void answerFromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// Pages as the reader hands them: rows stored bottom-up, White_Full light.
struct Pages {
  void add(const cv::Mat& topDown, uint32_t page) {
    // Each container is allocated on its own, so the address handed to the holder below stays
    // valid when a second page makes the vector grow.
    raws.push_back(std::make_unique<TRawImageContainer>(rawImageFromMat(mrz_detector::flipRows(topDown), 11811, 11811)));
    TResultContainer c{};
    c.result_type = 1;
    c.light = 6;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(raws.back().get());
    c.page_idx = page;
    holder.add(c);
  }
  // A destructor body runs before the members are destroyed, so the containers still exist while
  // their blocks are freed; the unique_ptrs then release the containers themselves.
  ~Pages() {
    for (auto& raw : raws) FreeRawImageBlocks(*raw);
  }
  std::vector<std::unique_ptr<TRawImageContainer>> raws;
  RclHolder holder;
};

// Searches just the first result of type 3 and gives null when there is no such result or no field
// of type 51. The pointer leads into the data of the output, so use it only while the output
// lives.
const TDocVisualExtendedField* stringsField(RclHolder& output) {
  const auto texts = output.findByType(3);
  if (texts.empty()) return nullptr;
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(texts.front()->buffer);
  for (uint32_t i = 0; i < info->nFields; ++i)
    if (info->pArrayFields[i].FieldType == 51) return &info->pArrayFields[i];
  return nullptr;
}

// Builds the expected text in the form the field carries it: "^" stands between lines but not
// before the first or after the last, so {"AB", "CD"} gives "AB^CD".
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) s += (i ? "^" : "") + lines[i];
  return s;
}

class MrzStepOnSpecimens : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetFilePathFunction(&answerFromData);
    // A fixed date keeps whatever asks this clock independent of the day the tests run.
    mrz_error_corrector::setMrzClock([] { return mrz_test::day(2010, 1, 1); });
    mrz_test::loadFormats();
  }
  static void TearDownTestSuite() {
    SetFilePathFunction(nullptr);
    mrz_error_corrector::setMrzClock(nullptr);
  }
  // A failed assertion here skips the test body, but TearDown still runs. The module has to be
  // registered and set up before a step can work over it.
  void SetUp() override {
    auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
    ASSERT_TRUE(orchestrator.Register(module, kId, "MRZDetectorExt", {}));
    TResultContainerList* out = nullptr;
    ASSERT_EQ(module->process(205, nullptr, nullptr, &out, nullptr), 0);
    ASSERT_TRUE(step.init(nullptr, nullptr));
  }
  // The orchestrator is a singleton that outlives the fixture, while each test builds a new module
  // under the same kId; the registration therefore has to go with the test.
  void TearDown() override { common::modularity::ModuleOrchestrator::Instance().Unregister(kId); }

  static constexpr uint64_t kId = 0x3E2400;
  std::shared_ptr<MRZDetectorExt> module = std::make_shared<MRZDetectorExt>();
  TMrzDetector step;
};

TEST_F(MrzStepOnSpecimens, EachLayoutWithItsFormatUprightAndTurned) {
  struct Case {
    const char* layout;
    int64_t format;
  } cases[] = {{"td3", 2}, {"td1", 0}, {"td2", 1}};
  // Each layout runs twice, upright first, because the turned run is measured against the
  // rectangle the upright run stored.
  for (const Case& c : cases) {
    const mrz_test::Page& page = mrz_test::renderPage(std::string("--specimen ") + c.layout + " --dpi 300");
    ASSERT_FALSE(page.image.empty()) << c.layout;
    TRect upright{};
    for (bool turned : {false, true}) {
      // The clone gives the rotation its own pixels. A plain cv::Mat assignment would share them,
      // and cv::rotate would then write into the page held by the cache.
      cv::Mat image = page.image.clone();
      if (turned) cv::rotate(page.image, image, cv::ROTATE_180);
      Pages input;
      input.add(image, 0);
      RclHolder output;
      // A new step for each run, so that isDone and isPageDone below can't be left over from the
      // run before.
      TMrzDetector fresh;
      fresh.init(nullptr, nullptr);
      ASSERT_EQ(TMrzDetector::ReadMrzWithDetector(fresh, 12204, input.holder, output), 0);
      EXPECT_TRUE(fresh.isDone()) << c.layout << turned;
      EXPECT_TRUE(fresh.isPageDone()) << c.layout << turned;
      const TDocVisualExtendedField* field = stringsField(output);
      ASSERT_NE(field, nullptr) << c.layout << turned;
      EXPECT_EQ(std::string(field->Buf_Text), joined(page.lines)) << c.layout << turned;
      const auto formats = output.findByType(95);
      ASSERT_EQ(formats.size(), 1u) << c.layout;
      // The format number is the pointer value itself, so it is compared without following the
      // pointer: 2 for td3, 0 for td1, 1 for td2.
      EXPECT_EQ(reinterpret_cast<intptr_t>(formats.front()->buffer), c.format) << c.layout;
      if (!turned) {
        upright = field->FieldRect;
        continue;
      }
      // The turned page's results are turned back onto the upright page.
      const int tolerance = 12;
      // Detection on turned pixels needn't hit the same edges exactly: with an upright left edge
      // of 100, anything from 88 to 112 passes.
      EXPECT_NEAR(field->FieldRect.left, upright.left, tolerance) << c.layout;
      EXPECT_NEAR(field->FieldRect.top, upright.top, tolerance) << c.layout;
      EXPECT_NEAR(field->FieldRect.right, upright.right, tolerance) << c.layout;
      EXPECT_NEAR(field->FieldRect.bottom, upright.bottom, tolerance) << c.layout;
    }
  }
}

TEST_F(MrzStepOnSpecimens, CardMrzOnTheSecondPage) {
  const mrz_test::Page& td1 = mrz_test::renderPage("--specimen td1 --dpi 300");
  // The front: the card's size without an MRZ.
  const cv::Mat front(td1.image.size(), td1.image.type(), cv::Scalar::all(235));
  Pages input;
  input.add(front, 0);
  input.add(td1.image, 1);
  RclHolder output;
  ASSERT_EQ(TMrzDetector::ReadMrzWithDetector(step, 12204, input.holder, output), 0);
  ASSERT_NE(stringsField(output), nullptr);
  EXPECT_EQ(std::string(stringsField(output)->Buf_Text), joined(td1.lines));
  // Checks every result, not just the text: a single one left at index 0 would be tied to the
  // empty front.
  for (TResultContainer* c : output.getAll()) EXPECT_EQ(c->page_idx, 1u) << c->result_type;
}

}  // namespace
