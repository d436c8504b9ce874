// The hand-offs to the text-segmentation and font-classifier module, with a
// fake module registered on the library's orchestrator in its place.
#include <memory>

#include <gtest/gtest.h>
#include <json/json.h>
#include <opencv2/core.hpp>

#include "common/images/image_content_checks.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"

using namespace common::images;

namespace {

// Answers 14603 with the inverted image and 14604 with {"fontId": 7}, as the
// real module does: 1 for 14603 even when done, the classifier's 0 for 14604;
// the image's length field is the test's choice.
class FakeSegmenter : public moduleprocessgl::IProcessFunction {
 public:
  FakeSegmenter() : IProcessFunction({kCommandTransformImage, kCommandFontId}) {}
  ~FakeSegmenter() override { Release(); }

  int process(int command, const TResultContainerList* input, const char*,
              TResultContainerList** output, char**) override {
    if (input == nullptr || input->Count == 0) return 1;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(input->List[0].buffer);
    cv::Mat rows = matFromRawImage(*raw);
    first_stored_row = rows.at<uint8_t>(0, 0);
    Release();
    if (command == kCommandTransformImage) {
      cv::Mat inverted = 255 - rows;
      TResultContainer c{};
      c.result_type = 1;
      c.buf_length = image_length;
      c.buffer = reinterpret_cast<uint8_t*>(new TRawImageContainer(rawImageFromMat(inverted, 0, 0)));
      holder.addOwned(c);
      *output = &holder.list();
      return 1;
    }
    if (!answer_font) {
      *output = &holder.list();
      return 0;
    }
    json = Json::Value(Json::objectValue);
    json["fontId"] = 7;
    TResultContainer c{};
    c.result_type = 45;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(&json);
    holder.add(c);
    *output = &holder.list();
    return classifier_result;
  }

  void Release() { holder.clear(); }

  static inline int first_stored_row = -1;
  // The length field of the answered image: the real module writes 8.
  static inline uint32_t image_length = 8;
  static inline bool answer_font = true;
  static inline int classifier_result = 0;
  common::container::RclHolder holder;
  Json::Value json;
};

class ModuleCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeSegmenter::answer_font = true;
    FakeSegmenter::classifier_result = 0;
    common::modularity::ModuleOrchestrator::Instance().RegisterModule<FakeSegmenter>();
  }
  void TearDown() override {
    common::modularity::ModuleOrchestrator::Instance().UnregisterModule<FakeSegmenter>();
  }
};

// Top row 10, bottom row 200.
cv::Mat TopBottom() {
  cv::Mat m(4, 3, CV_8UC1, cv::Scalar(10));
  m.row(3).setTo(200);
  return m;
}

}  // namespace

// The answered image is read whatever length field its module wrote.
TEST_F(ModuleCalls, TransformKeepsTheImageUpright) {
  for (uint32_t length : {uint32_t{sizeof(TRawImageContainer)}, 8u}) {
    SCOPED_TRACE(length);
    FakeSegmenter::image_length = length;
    cv::Mat dst;
    EXPECT_FALSE(TransformImageByModule(TopBottom(), dst));
    EXPECT_EQ(FakeSegmenter::first_stored_row, 200);  // handed over bottom-up
    ASSERT_EQ(dst.size(), cv::Size(3, 4));
    EXPECT_EQ(dst.at<uint8_t>(0, 0), 245);
    EXPECT_EQ(dst.at<uint8_t>(3, 0), 55);
  }
}

TEST_F(ModuleCalls, FontIdFromTheJsonAnswer) {
  int32_t font = -1;
  EXPECT_FALSE(GetFontIdOfImage(TopBottom(), &font));
  EXPECT_EQ(font, 7);
  EXPECT_EQ(FakeSegmenter::first_stored_row, 10);  // not mirrored

  FakeSegmenter::answer_font = false;
  font = -1;
  EXPECT_FALSE(GetFontIdOfImage(TopBottom(), &font));
  EXPECT_EQ(font, 0);

  FakeSegmenter::answer_font = true;
  FakeSegmenter::classifier_result = 4;
  EXPECT_TRUE(GetFontIdOfImage(TopBottom(), &font));
  EXPECT_EQ(font, 0);
  EXPECT_TRUE(GetFontIdOfImage(cv::Mat(), &font));
}

TEST(ModuleCallsWithoutModule, NoAnswerMeansNoOutput) {
  cv::Mat dst;
  EXPECT_TRUE(TransformImageByModule(TopBottom(), dst));
  int32_t font = -1;
  EXPECT_TRUE(GetFontIdOfImage(TopBottom(), &font));
  EXPECT_EQ(font, 0);
}
