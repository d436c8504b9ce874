// The document-type recognition wrapper with the real image-quality module
// and its shipped networks behind the handwritten-text check: stand-ins
// answer the recognition and the description (one that asks for the
// check), the module rates held-out rendered pages (tests/data/quality) and
// its check is merged into the quality result the caller already holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "WrapperTestSupport.h"
#include "common/files/FilePathCallback.h"
#include "face/ImageQuality.h"
#include "mainproc/wrappers/RecPass.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/record_memory.h"
#include "results/records/candidate_records.h"
#include "results/records/image_quality_records.h"

namespace {

void FromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  const size_t n = std::min(path.size(), kFilePathBufferSize - 1);
  path.copy(answer, n);
  answer[n] = '\0';
}

constexpr uint32_t kFocus = 1, kHandwritten = 8;

class RecPassQualityTest : public wraptest::WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    SetFilePathFunction(&FromData);
    auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
    orchestrator.RegisterModule<ImageQuality>();
    ASSERT_EQ(orchestrator.Call(106, nullptr, nullptr, nullptr, nullptr), 0);
    AddStandIn({2700}, [](const wraptest::Call& call, common::container::RclHolder& out) {
      std::string text = call.json == "{\"id\":1001}" ? R"({"document":{"dHandwrittenOption":true}})"
                                                      : R"({"document":{}})";
      TResultContainerList::AddResult(out, 64, text.data(), static_cast<uint32_t>(text.size()), 0);
      return 0;
    });
    candidate_.ID = 1001;
    recognition_ = AddStandIn({2501, 2509, 2504, 2703}, [this](const wraptest::Call& call, common::container::RclHolder& out) {
      if (call.command == 2504) {
        // Arrays inside records carry their count.
        TOneCandidate* listed = results::NewArray<TOneCandidate>(1);
        listed[0] = candidate_;
        TCandidatesList list{0, 1, listed};
        TResultContainerList::AddResult(out, 8, &list, sizeof list, 0);
        results::DeleteArray(listed);
        TResultContainerList::AddResult(out, 9, &candidate_, 60, 0);
      }
      return 0;
    });
    recPass_.SetStaticallyLinked(true);
    recPass_.SetInitCommands({2501});
    recPass_.SetFreeCommands({2509});
    recPass_.SetName("RecPass");
    ASSERT_TRUE(recPass_.Init());
  }
  void TearDown() override {
    recPass_.Free(true);
    output_.clear();
    FreeRawImageBlocks(raw_);
    common::modularity::ModuleOrchestrator::Instance().UnregisterModule<ImageQuality>();
    SetFilePathFunction(nullptr);
    WrapperTest::TearDown();
  }

  // The scene as a page image (stored bottom row first).
  const TResultContainerList* Page(const char* sample) {
    cv::Mat image = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/quality/" + sample, cv::IMREAD_COLOR);
    EXPECT_FALSE(image.empty()) << sample;
    cv::flip(image, image, 0);
    FreeRawImageBlocks(raw_);
    raw_ = rawImageFromMat(image, 11811, 11811);
    page_ = wraptest::View(1, &raw_, sizeof raw_, 0, 6);
    pageList_ = {1, &page_};
    return &pageList_;
  }
  // A quality result the page already carries: one focus check.
  void HoldFocusCheck(int32_t result) {
    TImageQualityCheck focus{kFocus, result, 0, nullptr, 1.5f, 2.5f, 97};
    TImageQualityCheck** checks = results::NewArray<TImageQualityCheck*>(1);
    checks[0] = &focus;
    TImageQualityCheckList list{1, result, checks};
    TResultContainerList::AddResult(output_, 30, &list, sizeof list, 0);
    results::DeleteArray(checks);
  }
  const TImageQualityCheckList* Quality() {
    const std::vector<TResultContainer*> found = output_.findByType(30);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? nullptr : reinterpret_cast<const TImageQualityCheckList*>(found.front()->buffer);
  }

  std::shared_ptr<wraptest::StandIn> recognition_;
  lumtar::TRecPass recPass_;
  common::container::RclHolder output_;
  TOneCandidate candidate_{};
  TRawImageContainer raw_{};
  TResultContainer page_{};
  TResultContainerList pageList_{};
};

TEST_F(RecPassQualityTest, TheModulesHandwritingCheckJoinsTheHeldQualityResult) {
  struct Case {
    const char* sample;
    int32_t handwritten;  // the check's result
    int32_t overall;      // with the held focus check (OK)
  } cases[] = {{"printed.jpg", 1, 1}, {"handwritten.jpg", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    output_.clear();
    HoldFocusCheck(1);
    bool flag = true;
    ASSERT_EQ(recPass_.Recognize(Page(c.sample), output_, "{}", &flag), 0);
    EXPECT_FALSE(flag) << "the quality module's answer is no handwriting code";
    const TImageQualityCheckList* list = Quality();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count, 2u);
    EXPECT_EQ(+list->result, c.overall);
    const TImageQualityCheck held = *list->List[0];
    EXPECT_EQ(held.type, kFocus);
    EXPECT_EQ(held.probability, 97);
    EXPECT_FLOAT_EQ(held.mean, 1.5f);
    const TImageQualityCheck made = *list->List[1];
    EXPECT_EQ(made.type, kHandwritten);
    EXPECT_EQ(made.result, c.handwritten);
    EXPECT_EQ(made.featureType, 0u);
    const TAreaArray* areas = made.areas;  // a packed member: compared through a local
    EXPECT_EQ(areas, nullptr);
    EXPECT_FLOAT_EQ(made.mean, 0.f);
    EXPECT_FLOAT_EQ(made.std_dev, 0.f);
    EXPECT_GE(made.probability, 0);
    EXPECT_LE(made.probability, 100);
    // The probability is the confidence of the verdict, either way.
    EXPECT_GT(made.probability, 50);
  }
}

// Without its networks the module answers 2: the held result stays as it
// was and the recognition itself still succeeds.
TEST_F(RecPassQualityTest, ANotReadyModuleLeavesTheHeldResultAlone) {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  ASSERT_EQ(orchestrator.Call(206, nullptr, nullptr, nullptr, nullptr), 0);
  HoldFocusCheck(0);
  bool flag = true;
  ASSERT_EQ(recPass_.Recognize(Page("handwritten.jpg"), output_, "{}", &flag), 0);
  const TImageQualityCheckList* list = Quality();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count, 1u);
  EXPECT_EQ(list->List[0]->type, kFocus);
  EXPECT_EQ(+list->result, 0);
  // Loaded again, the same page gains its check.
  // The wrapper's start handed the modules the library's own file-path
  // function; the networks are read from the source tree.
  SetFilePathFunction(&FromData);
  ASSERT_EQ(orchestrator.Call(106, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(recPass_.Recognize(Page("handwritten.jpg"), output_, "{}", &flag), 0);
  list = Quality();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count, 2u);
  EXPECT_EQ(list->List[1]->type, kHandwritten);
}

}  // namespace
