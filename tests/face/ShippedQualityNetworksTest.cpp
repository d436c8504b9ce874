// The trained image-quality networks of data/ on held-out rendered scenes
// (tests/data/quality, made by scripts/quality/train_quality_networks.py
// --samples): the decision each network was trained for.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "face/ImageQuality.h"
#include "face/quality/QualityInputs.h"
#include "QualityTestFiles.h"
#include "results/records/image_quality_records.h"

using namespace nuvex::imagequality;

namespace {

void fromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

class ShippedNetworks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SetFilePathFunction(&fromData); }
  static void TearDownTestSuite() { SetFilePathFunction(nullptr); }

  // The check of one command on a sample scene (handed over bottom row
  // first, as raw images are stored).
  const TImageQualityCheck* check(int command, const char* sample, const char* json = nullptr) {
    cv::Mat image = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/quality/" + sample, cv::IMREAD_COLOR);
    if (image.empty()) return nullptr;
    cv::flip(image, image, 0);
    pages_ = std::make_unique<quality_test::Pages>();
    pages_->add(image, 6);
    TResultContainerList* out = nullptr;
    if (module_.process(command, pages_->list(), json, &out, nullptr) != 0 || out == nullptr) return nullptr;
    const auto* list = reinterpret_cast<const TImageQualityCheckList*>(out->List[out->Count - 1].buffer);
    return list != nullptr && list->Count == 1 ? list->List[0] : nullptr;
  }

  ImageQuality module_;
  std::unique_ptr<quality_test::Pages> pages_;
};

TEST_F(ShippedNetworks, EveryCommandAnswersThroughTheShippedArchives) {
  ASSERT_EQ(module_.process(106, nullptr, nullptr, nullptr, nullptr), 0);
  struct Case {
    int command;
    const char* pass;
    const char* fail;
  } cases[] = {
      {107, "sharp.jpg", "blur_4.jpg"},       {110, "sharp.jpg", "blur_4.jpg"},
      {112, "sharp.jpg", "grey.jpg"},         {108, "sharp.jpg", "glare.jpg"},
      {113, "sharp.jpg", "screen.jpg"},       {115, "sharp.jpg", "device.jpg"},
      {109, "printed.jpg", "handwritten.jpg"}, {114, "stamp_blank.jpg", "stamp_filled.jpg"},
  };
  for (const Case& c : cases) {
    const TImageQualityCheck* good = check(c.command, c.pass);
    ASSERT_NE(good, nullptr) << c.command;
    EXPECT_EQ(+good->result, kCheckOk) << c.command << " " << c.pass;
    const TImageQualityCheck* bad = check(c.command, c.fail);
    ASSERT_NE(bad, nullptr) << c.command;
    EXPECT_EQ(+bad->result, kCheckError) << c.command << " " << c.fail;
  }
  const TImageQualityCheck* occlusion =
      check(116, "sharp.jpg", R"({"processParam": {"imageQa": {"occlusionCheck": true}}})");
  ASSERT_NE(occlusion, nullptr);
  EXPECT_EQ(+occlusion->type, 10u);
}

// The in-focus probability falls as the blur grows, as the variance of the
// Laplacian does.
TEST_F(ShippedNetworks, FocusOrdersABlurSeriesAsTheLaplacianVariance) {
  ASSERT_EQ(module_.process(106, nullptr, nullptr, nullptr, nullptr), 0);
  const char* series[] = {"sharp.jpg", "blur_1.jpg", "blur_2.jpg", "blur_3.jpg", "blur_4.jpg", "blur_6.jpg"};
  for (int command : {107, 110}) {
    double lastVariance = 1e30, lastInFocus = 2;
    for (const char* sample : series) {
      cv::Mat grey = cv::imread(std::string(TAVRIN_TEST_DATA_DIR) + "/quality/" + sample, cv::IMREAD_GRAYSCALE);
      cv::Mat laplacian;
      cv::Laplacian(grey, laplacian, CV_64F);
      cv::Scalar mean, deviation;
      cv::meanStdDev(laplacian, mean, deviation);
      const double variance = deviation[0] * deviation[0];
      const TImageQualityCheck* c = check(command, sample);
      ASSERT_NE(c, nullptr) << sample;
      // mean and std_dev hold the smaller and the larger logit; the in-focus
      // class is 1.
      const double smaller = c->mean, larger = c->std_dev;
      const double p = 1.0 / (1.0 + std::exp(smaller - larger));
      const double inFocus = c->result == kCheckOk ? std::max(p, 1 - p) : std::min(p, 1 - p);
      EXPECT_LT(variance, lastVariance) << sample;
      EXPECT_LE(inFocus, lastInFocus + 1e-3) << command << " " << sample;
      lastVariance = variance;
      lastInFocus = inFocus;
    }
  }
}

}  // namespace
