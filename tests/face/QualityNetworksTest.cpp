// The shared inputs and the decisions of the image-quality networks.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "face/quality/QualityInputs.h"
#include "face/quality/QualityNetworks.h"
#include "QualityTestFiles.h"
#include "results/image_geometry.h"

using namespace nuvex::imagequality;

namespace {

TEST(QualityDecisions, FocusSoftmaxAndDecision) {
  struct Case {
    std::vector<float> logits;
    int32_t result, confidence;
    float larger, smaller;
  } cases[] = {
      {{-1, 3}, kCheckOk, 98, 3, -1},
      {{2, 0}, kCheckError, 88, 2, 0},
      {{1, 1}, kCheckError, 50, 1, 1},
      {{0, 0.1f}, kCheckOk, 52, 0.1f, 0},
  };
  for (const Case& c : cases) {
    float smaller = 0, larger = 0;
    const cv::Mat p = twoClassSoftmax({c.logits}, smaller, larger);
    int32_t result = -1;
    EXPECT_EQ(focusDecision(p, result), c.confidence) << c.logits[0];
    EXPECT_EQ(result, c.result) << c.logits[0];
    EXPECT_FLOAT_EQ(larger, c.larger);
    EXPECT_FLOAT_EQ(smaller, c.smaller);
  }
  // Any other count gives no probabilities: class 0 at 0 %, which the
  // decision would pass, so the focus runs refuse such outputs before it
  // (ImageQualityModule.FocusOutputsOtherThanTwoLogitsAreNotDone).
  float s = 0, l = 0;
  int32_t result = -1;
  EXPECT_EQ(focusDecision(twoClassSoftmax({{1, 2, 3}}, s, l), result), 0);
  EXPECT_EQ(focusDecision(cv::Mat(), result), 0);
  EXPECT_EQ(result, kCheckError);
}

TEST(QualityDecisions, ScreenCaptureAndClassifiers) {
  struct Moire {
    float x;
    bool optimised;
    int32_t result;
    float probability;
  } moire[] = {{1.5f, false, kCheckError, 60.f}, {1.0f, false, kCheckOk, 50.f}, {0.3f, true, kCheckOk, 100.f},
               {0.6f, true, kCheckError, 100.f}, {-3.f, false, kCheckOk, 75.f}};
  for (const Moire& c : moire) {
    int32_t result = -1;
    float p = 0;
    moireDecision(c.x, c.optimised, result, p);
    EXPECT_EQ(result, c.result) << c.x;
    EXPECT_NEAR(p, c.probability, 1e-4) << c.x;
  }
  struct Scores {
    std::vector<float> values;
    bool ok;
    int32_t result;
    float value;
  };
  const Scores document[] = {{{0.7f, 0.3f}, true, kCheckOk, 30}, {{0.4f, 0.6f}, true, kCheckError, 60},
                             {{0.5f, 0.5f}, true, kCheckError, 50}, {{0.5f}, false, -1, 0}};
  for (const Scores& c : document) {
    int32_t result = -1, p = 0;
    EXPECT_EQ(documentMoireDecision(c.values, result, p), c.ok);
    if (c.ok) EXPECT_EQ(result, c.result);
    if (c.ok) EXPECT_EQ(p, static_cast<int32_t>(c.value));
  }
  const Scores device[] = {{{0.8f, 0.2f}, true, kCheckOk, 0.8f},
                           {{0.1f, 0.2f, 0.7f}, true, kCheckError, 0.7f},
                           {{-2.f, -5.f}, true, kCheckOk, -2.f},
                           {{0.1f, 0.2f, 0.3f, 0.4f}, false, -1, 0},
                           {{0.5f}, false, -1, 0}};
  for (const Scores& c : device) {
    int32_t result = -1;
    float top = -1;
    EXPECT_EQ(electronicDeviceDecision(c.values, result, top), c.ok) << c.values.size();
    if (c.ok) EXPECT_EQ(result, c.result);
    if (c.ok) EXPECT_FLOAT_EQ(top, c.value);
  }
  const Scores colour[] = {{{0.2f}, true, kCheckOk, 0}, {{0.5f}, true, kCheckError, 0}, {{0.7f}, true, kCheckError, 0}};
  for (const Scores& c : colour) {
    int32_t result = -1;
    EXPECT_TRUE(colornessDecision(c.values, 0.5f, result));
    EXPECT_EQ(result, c.result) << c.values[0];
  }
  const Scores hand[] = {{{3.f}, true, kCheckError, 75}, {{-1.f}, true, kCheckOk, 50}, {{0.f}, true, kCheckOk, 0},
                         {{}, false, -1, 0}};
  for (const Scores& c : hand) {
    int32_t result = -1;
    float p = -1;
    EXPECT_EQ(handwrittenDecision(c.values, result, p), c.ok);
    if (c.ok) EXPECT_EQ(result, c.result);
    if (c.ok) EXPECT_NEAR(p, c.value, 1e-4);
  }
}

TEST(QualityDecisions, StampClassesThroughTheClassMap) {
  nuvex::imagequality_stamps_classifier::RussianStampsClassifier stamps;
  struct Case {
    std::vector<float> scores;
    bool ok;
    int32_t result;
    float probability;
  } cases[] = {{{0.9f, 0.1f}, true, kCheckOk, 90}, {{0.3f, 0.7f}, true, kCheckError, 70},
               {{0.1f, 0.1f, 0.8f}, false, kCheckWasNotDone, 80}, {{}, false, kCheckWasNotDone, 0}};
  for (const Case& c : cases) {
    int32_t result = -1;
    float p = 0;
    EXPECT_EQ(stamps.postprocess({c.scores}, result, p), c.ok);
    EXPECT_EQ(result, c.result);
    if (!c.scores.empty()) EXPECT_NEAR(p, c.probability, 1e-4);
  }
}

TEST(QualityDecisions, GlareRectanglesAndConfidence) {
  struct Case {
    std::vector<std::vector<float>> outputs;
    cv::Size source;
    bool ok;
    int32_t result, confidence;
    std::vector<cv::Rect> rects;
  } cases[] = {
      {{{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.5f, 0.6f, 0.6f}, {0.75f, 0.0078125f}, {2}}, {600, 900}, true, kCheckError,
       75, {{120, 90, 120, 180}}},
      {{{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.5f, 0.6f, 0.6f}, {0.03125f, 0.0078125f}, {2}}, {300, 300}, true, kCheckOk, 3,
       {}},
      // A box without width is dropped.
      {{{0.1f, 0.2f, 0.3f, 0.2f}, {0.9f}, {1}}, {300, 300}, true, kCheckOk, 90, {}},
      {{{0.1f, 0.2f, 0.3f, 0.4f}, {0.9f}, {0}}, {300, 300}, true, kCheckWasNotDone, 0, {}},
      {{{0.1f, 0.2f, 0.3f, 0.4f}, {0.9f, 0.5f}, {1}}, {300, 300}, true, kCheckWasNotDone, 0, {}},
      {{{0.1f, 0.2f, 0.3f, 0.4f}, {0.9f}}, {300, 300}, true, kCheckWasNotDone, 0, {}},
      // Three detections counted, two boxes given.
      {{{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.5f, 0.6f, 0.6f}, {0.5f, 0.4f, 0.3f}, {3}}, {300, 300}, false, -1, 0, {}},
  };
  for (const Case& c : cases) {
    int32_t result = -1, confidence = 0;
    std::vector<cv::Rect> rects;
    EXPECT_EQ(glarePostprocess(c.outputs, 0.045f, c.source, {300, 300}, result, rects, confidence), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(confidence, c.confidence);
    EXPECT_EQ(rects, c.rects);
  }
}

TEST(QualityDecisions, OcclusionMaskFromPlanes) {
  const cv::Size size(4, 2);
  std::vector<float> planes(24, 0.f);
  for (int i = 0; i < 8; ++i) planes[8 + i] = i < 4 ? 0.9f : 0.5f;
  cv::Mat mask;
  ASSERT_EQ(occlusionMaskFromOutput({planes}, size, mask), 0);
  ASSERT_EQ(mask.size(), size);
  EXPECT_EQ(cv::countNonZero(mask.row(0)), 4);
  EXPECT_EQ(cv::countNonZero(mask.row(1)), 0);  // 0.5 * 255 = 128, not above 128
  EXPECT_EQ(mask.at<uint8_t>(0, 0), 255);
  planes.resize(16);  // two planes only
  EXPECT_EQ(occlusionMaskFromOutput({planes}, size, mask), 4);
  EXPECT_TRUE(mask.empty());
  EXPECT_EQ(occlusionMaskFromOutput({}, size, mask), 4);
}

TEST(QualityInputs, PreferredLightDeepCopyAndFlip) {
  cv::Mat side(4, 4, CV_8UC3, cv::Scalar(10, 20, 30));
  cv::Mat full(4, 4, CV_8UC3, cv::Scalar(40, 50, 60));
  full.row(0).setTo(cv::Scalar(1, 2, 3));
  quality_test::Pages pages;
  pages.add(side, 4).add(full, 6);
  cv::Mat image;
  ASSERT_TRUE(getContainerImage(pages.list(), image, false, cv::Size(0, 0), false));
  EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
  image.setTo(cv::Scalar::all(0));
  const cv::Mat stored = matFromRawImage(pages.raw(1));
  EXPECT_EQ(stored.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));  // the container is untouched
  ASSERT_TRUE(getContainerImage(pages.list(), image, true, cv::Size(0, 0), true));
  EXPECT_EQ(image.at<cv::Vec3b>(3, 0), cv::Vec3b(3, 2, 1));
  ASSERT_TRUE(getContainerImage(pages.list(), image, false, cv::Size(8, 2), false));
  EXPECT_EQ(image.size(), cv::Size(8, 2));

  quality_test::Pages grey;
  grey.add(cv::Mat(4, 4, CV_8UC1, cv::Scalar(77)), 6);
  ASSERT_TRUE(getContainerImage(grey.list(), image, false, cv::Size(0, 0), false));
  EXPECT_EQ(image.channels(), 3);
  EXPECT_EQ(image.at<cv::Vec3b>(1, 1), cv::Vec3b(77, 77, 77));

  struct Unusable {
    cv::Mat image;
    uint32_t light;
  } unusable[] = {{cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(9)), 128}, {cv::Mat(1, 1, CV_8UC3), 6},
                  {cv::Mat(1, 40, CV_8UC3), 6}};
  for (const Unusable& u : unusable) {
    quality_test::Pages p;
    p.add(u.image, u.light);
    EXPECT_FALSE(getContainerImage(p.list(), image, false, cv::Size(0, 0), false)) << u.image.size();
  }
  EXPECT_FALSE(getContainerImage(nullptr, image, false, cv::Size(0, 0), false));
}

TEST(QualityInputs, PackingPlanarInterleavedAndChecked) {
  cv::Mat image(2, 2, CV_8UC3);
  for (int i = 0; i < 4; ++i) image.at<cv::Vec3b>(i / 2, i % 2) = cv::Vec3b(i, 10 + i, 20 + i);
  struct Case {
    bool interleaved;
    int32_t channels;
    std::vector<uint8_t> expected;
  } cases[] = {
      {false, 3, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23}},
      {true, 0, {0, 10, 20, 1, 11, 21, 2, 12, 22, 3, 13, 23}},
      {false, 1, {}},
  };
  for (const Case& c : cases) {
    std::vector<cv::Mat> images{image.clone()};
    std::vector<std::vector<uint8_t>> tensors;
    imagesToByteTensor(images, tensors, c.channels, -1, c.interleaved);
    if (c.expected.empty()) {
      EXPECT_TRUE(tensors.empty());
      continue;
    }
    ASSERT_EQ(tensors.size(), 1u);
    EXPECT_EQ(tensors[0], c.expected);
  }
  std::vector<cv::Mat> images{image.clone(), image.clone()};
  std::vector<std::vector<float>> floats;
  imagesToFloatTensor(images, floats, 3, CV_32F, false);
  ASSERT_EQ(floats.size(), 1u);
  ASSERT_EQ(floats[0].size(), 24u);
  EXPECT_FLOAT_EQ(floats[0][4], 10.f);
  EXPECT_FLOAT_EQ(floats[0][12], 0.f);
  std::vector<std::vector<uint8_t>> bytes;
  imagesToByteTensorChecked({cv::Mat(2, 2, CV_8UC1, cv::Scalar(5))}, bytes, 3, false);
  EXPECT_TRUE(bytes.empty());
  imagesToByteTensorChecked({cv::Mat(2, 2, CV_8UC1, cv::Scalar(5))}, bytes, 1, false);
  ASSERT_EQ(bytes.size(), 1u);
  EXPECT_EQ(bytes[0], std::vector<uint8_t>(4, 5));
  std::vector<cv::Mat> none;
  imagesToFloatTensor(none, floats, 0, -1, false);
  EXPECT_EQ(floats.size(), 1u);
}

TEST(QualityInputs, GradientPlanesFollowScharr) {
  cv::Mat grey(9, 11, CV_8UC1);
  cv::randu(grey, 0, 255);
  cv::Mat h, v;
  ASSERT_TRUE(makeGradientImages(grey, h, v));
  cv::Mat dx, dy;
  cv::Scharr(grey, dx, CV_32F, 1, 0);
  cv::Scharr(grey, dy, CV_32F, 0, 1);
  for (int y = 0; y < grey.rows; ++y)
    for (int x = 0; x < grey.cols; ++x) {
      EXPECT_NEAR(h.at<float>(y, x), (dx.at<float>(y, x) - 0.26f) / 252.99f, 1e-5);
      EXPECT_NEAR(v.at<float>(y, x), (dy.at<float>(y, x) + 1.39f) / 237.45f, 1e-5);
    }
  EXPECT_FALSE(makeGradientImages(cv::Mat(), h, v));
}

TEST(QualityInputs, FittingCroppingAndTheStampSquare) {
  cv::Mat wide(500, 1000, CV_8UC3, cv::Scalar(200, 200, 200));
  cv::Mat fitted;
  WarpImageWithBorder(wide, cv::Size(300, 300), fitted, cv::Scalar(64, 177, 0, 0));
  ASSERT_EQ(fitted.size(), cv::Size(300, 300));
  EXPECT_EQ(fitted.at<cv::Vec3b>(74, 150), cv::Vec3b(64, 177, 0));
  EXPECT_EQ(fitted.at<cv::Vec3b>(80, 150), cv::Vec3b(200, 200, 200));
  EXPECT_EQ(fitted.at<cv::Vec3b>(220, 150), cv::Vec3b(200, 200, 200));
  EXPECT_EQ(fitted.at<cv::Vec3b>(226, 150), cv::Vec3b(64, 177, 0));

  struct Crop {
    cv::Size image, size;
  } crops[] = {{{1000, 500}, {300, 300}}, {{300, 900}, {64, 32}}, {{7, 7}, {16, 16}}};
  for (const Crop& c : crops) {
    cv::Mat m(c.image, CV_8UC3, cv::Scalar::all(3));
    ASSERT_TRUE(resizeAndCenterCrop(m, c.size, cv::INTER_LINEAR));
    EXPECT_EQ(m.size(), c.size);
  }
  cv::Mat empty;
  EXPECT_FALSE(resizeAndCenterCrop(empty, {4, 4}, cv::INTER_LINEAR));

  nuvex::imagequality_stamps_classifier::RussianStampsClassifier stamps;
  stamps.netInputWidth = stamps.netInputHeight = 256;
  cv::Mat page(100, 200, CV_8UC3, cv::Scalar(90, 90, 90));
  page.colRange(0, 10).setTo(cv::Scalar(255, 0, 0));  // the left edge becomes the top edge
  cv::Mat warped;
  ASSERT_TRUE(stamps.warpToSquare(page, warped));
  ASSERT_EQ(warped.size(), cv::Size(256, 256));
  EXPECT_EQ(warped.at<cv::Vec3b>(20, 20), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(warped.at<cv::Vec3b>(240, 128), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(warped.at<cv::Vec3b>(128, 128), cv::Vec3b(90, 90, 90));
  EXPECT_EQ(warped.at<cv::Vec3b>(55, 128), cv::Vec3b(255, 0, 0));
  EXPECT_EQ(warped.at<cv::Vec3b>(200, 128), cv::Vec3b(90, 90, 90));
}

}  // namespace
