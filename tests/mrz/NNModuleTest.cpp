// The text-segmentation and font-classifier module on the stand-in networks
// of tests/data/nn, run through OpenCV's DNN module.
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "common/files/FilePathCallback.h"
#include "mrz/NNModule.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"

namespace {

void answerFromNetworks(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_TEST_DATA_DIR) + "/nn/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

class NNModule : public ::testing::Test {
 protected:
  void SetUp() override { SetFilePathFunction(&answerFromNetworks); }
  void TearDown() override {
    SetFilePathFunction(nullptr);
    for (auto& r : raws) FreeRawImageBlocks(r);
  }
  const TResultContainerList* inputOf(const cv::Mat& image) {
    raws.push_back(rawImageFromMat(image, 0, 0));
    TResultContainer c{};
    c.result_type = 1;
    c.light = 6;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(&raws.back());
    holders.push_back(std::make_unique<common::container::RclHolder>());
    holders.back()->add(c);
    return &holders.back()->list();
  }
  int run(int command, const TResultContainerList* input) {
    out = nullptr;
    return module.process(command, input, nullptr, &out, nullptr);
  }
  int fontId() const {
    EXPECT_EQ(out->Count, 1u);
    EXPECT_EQ(out->List[0].result_type, 45u);
    return (*reinterpret_cast<const Json::Value*>(out->List[0].buffer))["fontId"].asInt();
  }

  NN module;
  TResultContainerList* out = nullptr;
  std::vector<TRawImageContainer> raws;
  std::vector<std::unique_ptr<common::container::RclHolder>> holders;
};

TEST_F(NNModule, BinarisesInBandsAndWhole) {
  for (int rows : {100, 20}) {
    cv::Mat page(rows, 300, CV_8U, cv::Scalar(240));
    page(cv::Rect(50, 0, 60, rows)).setTo(10);
    for (int command : {14602, 14603}) {
      EXPECT_EQ(run(command, inputOf(page)), 1);
      ASSERT_EQ(out->Count, 1u) << rows << " " << command;
      const cv::Mat map = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(out->List[0].buffer));
      ASSERT_EQ(map.size(), page.size());
      EXPECT_GT(map.at<uint8_t>(rows / 2, 80), 200) << rows << " " << command;  // dark: text
      EXPECT_LT(map.at<uint8_t>(rows / 2, 250), 40) << rows << " " << command;
    }
  }
  EXPECT_TRUE(module.binarizer().ready);
}

TEST_F(NNModule, ClassifiesTheFontOfALine) {
  // The stand-in classifier picks the class of the line's grey level; class
  // 0 is reported as 2.
  EXPECT_EQ(run(14604, inputOf(cv::Mat(40, 400, CV_8UC3, cv::Scalar(5, 5, 5)))), 0);
  EXPECT_EQ(fontId(), 2);
  EXPECT_EQ(run(14604, inputOf(cv::Mat(40, 400, CV_8UC3, cv::Scalar(250, 250, 250)))), 0);
  EXPECT_EQ(fontId(), 3);
  EXPECT_EQ(run(14604, inputOf(cv::Mat(40, 400, CV_8UC3, cv::Scalar(85, 85, 85)))), 0);
  EXPECT_EQ(fontId(), 1);
  // A one-channel strip gives no input blob.
  EXPECT_EQ(run(14604, inputOf(cv::Mat(40, 400, CV_8U, cv::Scalar(5)))), 2);
  EXPECT_EQ(fontId(), 0);
}

TEST_F(NNModule, ReleasedNetworksAreNotLoadedAgain) {
  TResultContainerList empty{0, nullptr};
  EXPECT_EQ(run(14604, &empty), 1);
  EXPECT_EQ(run(14700, &empty), 1);
  EXPECT_EQ(run(205, nullptr), 0);
  EXPECT_EQ(run(14604, inputOf(cv::Mat(40, 400, CV_8UC3, cv::Scalar(5, 5, 5)))), 0);
  EXPECT_EQ(run(14603, inputOf(cv::Mat(40, 400, CV_8U, cv::Scalar(5)))), 1);
  EXPECT_EQ(run(206, nullptr), 0);
  EXPECT_EQ(run(14604, inputOf(cv::Mat(40, 400, CV_8UC3, cv::Scalar(5, 5, 5)))), 4);
  EXPECT_EQ(fontId(), 0);
  // Binarising without the network gives an empty map.
  EXPECT_EQ(run(14603, inputOf(cv::Mat(40, 400, CV_8U, cv::Scalar(5)))), 1);
  for (uint32_t i = 0; i < out->Count; ++i)
    EXPECT_TRUE(matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(out->List[i].buffer)).empty());
}

TEST(DnnHolder, BrokenArchivesLeaveTheHolderNotReady) {
  nn::image::TextBinarizerNN holder;
  EXPECT_FALSE(nuvex::loadDnnHolderFromZip(holder, ""));
  EXPECT_FALSE(nuvex::loadDnnHolderFromZip(holder, "PK\x03\x04 not a zip"));
  EXPECT_FALSE(holder.ready);
  EXPECT_EQ(holder.runner, nullptr);
}

}  // namespace
